#pragma once
// Shared set-up of the chapter store tests: the download fixture (state, controls, fake sites)
// plus a private store folder, standard error captured to count the store's warnings, and the
// kinds of store that cannot be used.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/download_fixture.h"
#include "download/download_run.h"
#include "store/chapter_store.h"
#include "support/environment.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace storetest {

using namespace dltest;

// The records the chapter workers make.
constexpr int kFormat = dl::kChapterRecordFormat;

class StoreTest : public DownloadTest {
  protected:
    void SetUp() override {
        DownloadTest::SetUp();
        CaptureWarnings();
    }
    void TearDown() override {
        store::SetOpeningHookForTests({});
        store::Close();
        DownloadTest::TearDown();
        if (capturing_) ::testing::internal::GetCapturedStderr();
        capturing_ = false;
    }

    // Starts counting the store's warnings afresh.
    void CaptureWarnings() {
        if (capturing_) ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        capturing_ = true;
        stderrText.clear();
    }
    // The store's warnings since CaptureWarnings(); what was written is kept in stderrText.
    int Warnings() {
        stderrText += ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        int n = 0;
        for (std::size_t at = 0;
             (at = stderrText.find("sorvane: the chapter store", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

    std::string DatabaseFile() const { return dir.File("chapters.sqlite3"); }
    sqlite3* RawOpen() const {
        sqlite3* db = nullptr;
        sqlite3_open(DatabaseFile().c_str(), &db);
        sqlite3_busy_timeout(db, 10000);
        return db;
    }

    TempDir dir;
    std::string stderrText;

  private:
    bool capturing_ = false;
};

// A store folder that cannot be used, one kind per row.
struct BadStore {
    const char* name;
    enum Kind {
        Garbage,
        Directory,
        FolderUnderAFile,
        ReadOnlyFileSystem,
        ReadOnlyFolder,
        Locked,
        Newer
    } kind;
};

inline const std::vector<BadStore>& BadStores() {
    static const std::vector<BadStore> rows = {
        {"garbage bytes", BadStore::Garbage},
        {"a directory of that name", BadStore::Directory},
        {"a folder that cannot be made", BadStore::FolderUnderAFile},
        {"a read-only file system", BadStore::ReadOnlyFileSystem},
        {"a read-only folder", BadStore::ReadOnlyFolder},
        {"a file another program keeps locked", BadStore::Locked},
        {"a store of a newer program", BadStore::Newer},
    };
    return rows;
}

// Makes one bad store below `folder` and undoes what needs undoing.
class BadStoreHolder {
  public:
    BadStoreHolder(const BadStore& bad, const TempDir& folder) : folder_(folder.path()) {
        namespace fs = std::filesystem;
        const std::string file = folder_ + "/" + store::kFileName;
        switch (bad.kind) {
            case BadStore::Garbage:
                folder.Put(store::kFileName, std::string(5000, '\x07') + "not a database");
                break;
            case BadStore::Directory:
                fs::create_directories(file);
                break;
            case BadStore::FolderUnderAFile:
                folder.Put("plain-file", "x");
                folder_ = folder.File("plain-file") + "/cache";
                break;
            case BadStore::ReadOnlyFileSystem:
#ifdef _WIN32
                // Windows has no read-only file system a test can reach without a device of
                // its own; the other rows cover a folder that cannot be written.
                skipped_ = true;
#else
                folder_ = "/proc/sorvane-store-test";
#endif
                break;
            case BadStore::ReadOnlyFolder:
                // The superuser writes into any folder (so does Wine run by the superuser):
                // there this row cannot be made.
                readOnly_.emplace(folder_);
                skipped_ = !readOnly_->Made();
                break;
            case BadStore::Locked:
                // A store in the classic journal mode whose file another program holds
                // exclusively, in the middle of a write.
                sqlite3_open(file.c_str(), &locker_);
                sqlite3_exec(locker_,
                             "PRAGMA locking_mode = EXCLUSIVE; CREATE TABLE t(x);"
                             "BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);",
                             nullptr, nullptr, nullptr);
                break;
            case BadStore::Newer:
                // Left as it is: a newer program may still want it.
                if (sqlite3* db = nullptr; sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
                    sqlite3_exec(db, "PRAGMA user_version = 99; CREATE TABLE t(x);", nullptr,
                                 nullptr, nullptr);
                    sqlite3_close(db);
                }
                break;
        }
    }
    ~BadStoreHolder() {
        if (locker_) {
            sqlite3_exec(locker_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(locker_);
        }
    }
    BadStoreHolder(const BadStoreHolder&) = delete;
    BadStoreHolder& operator=(const BadStoreHolder&) = delete;

    const std::string& Folder() const { return folder_; }
    bool Skipped() const { return skipped_; }

  private:
    std::string folder_;
    sqlite3* locker_ = nullptr;
    std::optional<perm::UnwritableFolder> readOnly_;
    bool skipped_ = false;
};

using perm::ReadOnlyFile;

}  // namespace storetest
