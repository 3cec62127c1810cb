// Files: paths are the file system's bytes; writes are atomic, honest and replace nothing they
// were not told to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Leaves the write seams off and no stop requested, whatever a test does.
class RuntimeFiles : public ::testing::Test {
protected:
    void TearDown() override {
        rt::SetWriteFailAfterBytesForTests(-1);
        rt::SetAfterChunkHookForTests({});
        rt::SetBeforeMoveHookForTests({});
        rt::ResetStop();
    }
    TempDir dir;
};

constexpr auto kWritten = rt::WriteResult::Written;
constexpr auto kTaken = rt::WriteResult::Taken;
constexpr auto kFailed = rt::WriteResult::Failed;

TEST_F(RuntimeFiles, WriteReadBackAndDelete) {
    const Path path = dir.File("novel.txt");
    EXPECT_FALSE(rt::FileExists(path));
    EXPECT_EQ(rt::FileSize(path), -1);
    EXPECT_EQ(rt::IdentifyFile(path), std::nullopt);
    ASSERT_EQ(rt::WriteFile(path, {"ab", std::string_view("\0c", 2), "", "\xD6\xD0"}), kWritten);
    EXPECT_EQ(dir.Get("novel.txt"), std::string("ab\0c\xD6\xD0", 6));
    EXPECT_TRUE(rt::FileExists(path));
    EXPECT_EQ(rt::FileSize(path), 6);
    // The file named is replaced, not appended to.
    ASSERT_EQ(rt::WriteFile(path, {"x"}, rt::IdentifyFile(path)), kWritten);
    EXPECT_EQ(dir.Get("novel.txt"), "x");
    ASSERT_EQ(rt::WriteFile(path, {}, rt::IdentifyFile(path)), kWritten);
    EXPECT_EQ(rt::FileSize(path), 0);
    EXPECT_TRUE(rt::DeleteFile(path));
    EXPECT_FALSE(rt::FileExists(path));
    EXPECT_FALSE(rt::DeleteFile(path));
    EXPECT_EQ(dir.Entries(), Names{});
}

TEST(FileNames, ProgramTextBecomesUtf8AndBack) {
    struct Case {
        const char* name;
        Text text;
        bool ok;
        std::string fileName;
    } cases[] = {
        {"chinese", Gbk(u8"斗破-天蚕.txt"), true, U8(u8"斗破-天蚕.txt")},
        {"ascii", "a b.txt", true, "a b.txt"},
        {"euro, the one-byte 0x80", "\x80", true, U8(u8"€")},
        {"no GBK character", "a\xFF.txt", false, ""},
        {"lead byte cut off", "a\xB0", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Path name;
        ASSERT_EQ(rt::FileNameFromText(c.text, name), c.ok);
        if (c.ok) {
            EXPECT_EQ(name, c.fileName);
            EXPECT_EQ(rt::PathToText(name), c.text);
        }
    }
    // Shown to the user, what has no GBK form becomes "?".
    EXPECT_EQ(rt::PathToText(U8(u8"/home/Björn/小说.txt")), "/home/Bj?rn/" + Gbk(u8"小说.txt"));
}

// Folders whose names have no GBK form are used as they are, never as a look-alike with "?".
TEST_F(RuntimeFiles, FolderNamesOutsideGbkWork) {
    ASSERT_EQ(mkdir(dir.File("Bj?rn").c_str(), 0755), 0);  // the look-alike stays empty
    for (const std::string& folder : {U8(u8"Björn"), U8(u8"søren"), U8(u8"jörg 🙂")}) {
        SCOPED_TRACE(folder);
        const Path sub = dir.File(folder);
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        const Path path = sub + "/" + U8(u8"斗破-天蚕.txt");
        ASSERT_EQ(rt::WriteFile(path, {"text"}), kWritten);
        EXPECT_EQ(dir.Get(folder + "/" + U8(u8"斗破-天蚕.txt")), "text");
        EXPECT_TRUE(rt::FileExists(path));
        EXPECT_EQ(rt::FileSize(path), 4);
        EXPECT_TRUE(rt::DeleteFile(path));
        EXPECT_FALSE(rt::FileExists(path));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("Bj?rn")));
}

// A write never replaces a file it was not told to: one that was there, one made between the
// caller's check and the move into place, or one that took the place of the file named.
TEST_F(RuntimeFiles, WritesReplaceOnlyTheFileNamed) {
    ASSERT_TRUE(dir.Put("old.txt", "old"));
    ASSERT_TRUE(dir.Put("other.txt", "other"));
    const auto old = rt::IdentifyFile(dir.File("old.txt"));
    const auto other = rt::IdentifyFile(dir.File("other.txt"));
    ASSERT_TRUE(old && other);
    EXPECT_NE(*old, *other);
    struct Case {
        const char* name;
        const char* file;
        std::optional<rt::FileId> mayReplace;
        const char* madeBeforeMove;  // written by the seam just before the move
        rt::WriteResult expected;
        const char* contents;        // of `file` afterwards
    } cases[] = {
        {"new name", "new1.txt", std::nullopt, nullptr, kWritten, "new"},
        {"existing file, none named", "old.txt", std::nullopt, nullptr, kTaken, "old"},
        {"existing file, another named", "old.txt", other, nullptr, kTaken, "old"},
        {"made before the move", "new2.txt", std::nullopt, "racer", kTaken, "racer"},
        {"named file replaced meanwhile", "other.txt", other, "swapped", kTaken, "swapped"},
        {"named file gone meanwhile", "gone.txt", old, nullptr, kWritten, "new"},
        {"the named file", "old.txt", old, nullptr, kWritten, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.madeBeforeMove) {
            const std::string file = dir.File(c.file);
            const std::string bytes = c.madeBeforeMove;
            rt::SetBeforeMoveHookForTests([file, bytes](const Path& target) {
                EXPECT_EQ(target, file);
                // A new file under the name: a replaced one gets a new inode.
                unlink(file.c_str());
                std::FILE* f = std::fopen(file.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fputs(bytes.c_str(), f);
                std::fclose(f);
            });
        }
        EXPECT_EQ(rt::WriteFile(dir.File(c.file), {"new"}, c.mayReplace), c.expected);
        rt::SetBeforeMoveHookForTests({});
        EXPECT_EQ(dir.Get(c.file), c.contents);
        for (const std::string& entry : dir.Entries())
            EXPECT_NE(entry.front(), '.') << "temporary file left: " << entry;
    }
}

TEST_F(RuntimeFiles, FolderWritable) {
    ASSERT_EQ(mkdir(dir.File("open").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("closed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("group").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.File("closed").c_str(), 0555), 0);  // chmod: the umask plays no part
    ASSERT_EQ(chmod(dir.File("group").c_str(), 0575), 0);
    ASSERT_TRUE(dir.Put("file", "x"));
    struct Case {
        const char* name;
        Path dir;
        bool writable;
    } cases[] = {
        {"writable", dir.File("open"), true},
        {"no write bit, even for root", dir.File("closed"), false},
        {"a write bit for the group", dir.File("group"), true},
        {"a file", dir.File("file"), false},
        {"missing", dir.File("missing"), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::FolderWritable(c.dir), c.writable) << c.name;
}

TEST_F(RuntimeFiles, SizesBeyondFourGigabytes) {
    const std::int64_t sizes[] = {0, 1, (1LL << 31) - 1, 1LL << 31, 3LL << 30, 5LL << 30};
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(dir.Put("sparse", ""));
        ASSERT_EQ(truncate(dir.File("sparse").c_str(), size), 0);  // sparse: no disk used
        EXPECT_EQ(rt::FileSize(dir.File("sparse")), size);
    }
}

TEST_F(RuntimeFiles, PathsThatNameNoFile) {
    ASSERT_TRUE(dir.Put("a.txt", "a"));
    struct Case {
        const char* name;
        Text path;
    } cases[] = {
        {"empty path", ""},
        {"zero byte inside", dir.path() + std::string("/a.txt\0x", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(rt::FileExists(c.path));
        EXPECT_EQ(rt::FileSize(c.path), -1);
        EXPECT_EQ(rt::WriteFile(c.path, {"x"}), kFailed);
        EXPECT_FALSE(rt::DeleteFile(c.path));
    }
    EXPECT_EQ(dir.Entries(), Names{"a.txt"});
    EXPECT_EQ(dir.Get("a.txt"), "a");
    EXPECT_TRUE(rt::FileExists(dir.path()));  // a directory counts
}

// Every failure returns false, leaves no temporary file and keeps an existing target whole.
// Tests run as root, which ignores directory permissions, so the failures used here are ones
// root cannot bypass: a parent that is a regular file, a directory of /proc (no files can be
// created there), a target that is a directory, and a device that fills up after N bytes.
TEST_F(RuntimeFiles, FailedWritesLeaveNothingBehind) {
    ASSERT_TRUE(dir.Put("old.txt", "old novel"));
    ASSERT_TRUE(dir.Put("file", "plain"));
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_TRUE(dir.Put("sub/inside", "x"));
    const auto old = rt::IdentifyFile(dir.File("old.txt"));
    struct Case {
        const char* name;
        Path path;
        long long failAfter;
        rt::WriteResult expected;
    } cases[] = {
        {"parent is a regular file", dir.File("file/novel.txt"), -1, kFailed},
        {"target is a directory", dir.File("sub"), -1, kTaken},
        {"path ends with a separator", dir.File("new/"), -1, kFailed},
        {"missing parent", dir.File("missing/novel.txt"), -1, kFailed},
        {"device full at once, new file", dir.File("new.txt"), 0, kFailed},
        {"device full at once, old file", dir.File("old.txt"), 0, kFailed},
        {"device full inside the first part", dir.File("old.txt"), 3, kFailed},
        {"device full at the second part", dir.File("old.txt"), 5, kFailed},
        {"device full one byte short", dir.File("old.txt"), 9, kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::SetWriteFailAfterBytesForTests(c.failAfter);
        EXPECT_EQ(rt::WriteFile(c.path, {"hello", "world"}, old), c.expected);
        rt::SetWriteFailAfterBytesForTests(-1);
        EXPECT_EQ(dir.Entries(), (Names{"file", "old.txt", "sub"}));
        EXPECT_EQ(dir.Get("old.txt"), "old novel");
        EXPECT_EQ(dir.Get("file"), "plain");
        EXPECT_EQ(dir.Get("sub/inside"), "x");
    }
    // A budget that covers every byte is no failure.
    rt::SetWriteFailAfterBytesForTests(10);
    EXPECT_EQ(rt::WriteFile(dir.File("old.txt"), {"hello", "world"}, old), kWritten);
    EXPECT_EQ(dir.Get("old.txt"), "helloworld");
}

// A large text goes out in pieces. Shutdown asked for between two of them, or once every byte is
// written, abandons the write: no temporary file, the old file untouched, nothing new in place.
TEST_F(RuntimeFiles, AStopAbandonsAWriteStillGoing) {
    const std::string text(20 << 20, 'n');
    ASSERT_TRUE(dir.Put("old.txt", "old novel"));
    const auto old = rt::IdentifyFile(dir.File("old.txt"));
    enum class Stop { AfterFirstPiece, BeforeMove };
    struct Case {
        const char* name;
        const char* file;
        Stop stop;
    } cases[] = {
        {"new file, stop after the first piece", "new.txt", Stop::AfterFirstPiece},
        {"replacing, stop after the first piece", "old.txt", Stop::AfterFirstPiece},
        {"new file, stop once every byte is written", "new.txt", Stop::BeforeMove},
        {"replacing, stop once every byte is written", "old.txt", Stop::BeforeMove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long long> pieces;
        rt::SetAfterChunkHookForTests([&](long long written) {
            pieces.push_back(written);
            if (c.stop == Stop::AfterFirstPiece) rt::RequestStop();
        });
        rt::SetBeforeMoveHookForTests([&](const Path&) {
            if (c.stop == Stop::BeforeMove) rt::RequestStop();
        });
        EXPECT_EQ(rt::WriteFile(dir.File(c.file), {text}, old), kFailed);
        rt::ResetStop();
        EXPECT_EQ(dir.Entries(), Names{"old.txt"});
        EXPECT_EQ(dir.Get("old.txt"), "old novel");
        if (c.stop == Stop::AfterFirstPiece) {
            EXPECT_EQ(pieces.size(), 1u);
        }
    }
    rt::SetBeforeMoveHookForTests({});

    // Without a stop the same text arrives whole, in several pieces.
    std::vector<long long> pieces;
    rt::SetAfterChunkHookForTests([&](long long written) { pieces.push_back(written); });
    EXPECT_EQ(rt::WriteFile(dir.File("old.txt"), {text}, old), kWritten);
    EXPECT_EQ(dir.Get("old.txt"), text);
    EXPECT_GE(pieces.size(), 3u);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back(), static_cast<long long>(text.size()));
}

// Shutdown that cannot wait any longer for a writer removes its temporary file; the writer, once
// it goes on, finds the file gone and moves nothing into place.
TEST_F(RuntimeFiles, RemoveUnfinishedFilesTakesAWriteInProgressAway) {
    ASSERT_TRUE(dir.Put("old.txt", "old novel"));
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"new file", "new.txt"}, {"replacing", "old.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex m;
        std::condition_variable cv;
        bool inside = false;
        bool release = false;
        rt::SetAfterChunkHookForTests([&](long long) {
            std::unique_lock lock(m);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        const auto old = rt::IdentifyFile(dir.File("old.txt"));
        std::optional<rt::WriteResult> result;
        std::thread writer([&] { result = rt::WriteFile(dir.File(c.file), {"new text"}, old); });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return inside; });
        }
        EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file is there";
        rt::RemoveUnfinishedFiles();
        EXPECT_EQ(dir.Entries(), Names{"old.txt"});
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        writer.join();
        EXPECT_EQ(result, kFailed);
        EXPECT_EQ(dir.Entries(), Names{"old.txt"});
        EXPECT_EQ(dir.Get("old.txt"), "old novel");
    }
}

TEST_F(RuntimeFiles, ReadOnlyDirectoryRefusesEvenRoot) {
    // procfs lets nobody create files, root included.
    EXPECT_EQ(rt::WriteFile("/proc/self/sorvane-novel.txt", {"text"}), kFailed);
    EXPECT_FALSE(rt::FileExists("/proc/self/sorvane-novel.txt"));
}

TEST_F(RuntimeFiles, OverwriteKeepsPermissions) {
    ASSERT_TRUE(dir.Put("novel.txt", "old"));
    ASSERT_EQ(chmod(dir.File("novel.txt").c_str(), 0640), 0);
    ASSERT_EQ(rt::WriteFile(dir.File("novel.txt"), {"new"}, rt::IdentifyFile(dir.File("novel.txt"))),
              kWritten);
    struct stat st {};
    ASSERT_EQ(stat(dir.File("novel.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A new file is readable like any other new file, not private like a temporary one.
    ASSERT_EQ(rt::WriteFile(dir.File("fresh.txt"), {"new"}), kWritten);
    ASSERT_EQ(stat(dir.File("fresh.txt").c_str(), &st), 0);
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(RuntimeFiles, RunDirectory) {
    EXPECT_EQ(rt::PathSeparator(), "/");
    const Path original = rt::RunDirectory();
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string exePath = exe;
    EXPECT_EQ(original, exePath.substr(0, exePath.rfind('/')));
    ASSERT_TRUE(rt::InitRunTime());
    EXPECT_EQ(CurrentDirectory(), original);

    ASSERT_EQ(mkdir(dir.File(U8(u8"书库")).c_str(), 0755), 0);
    const Path books = dir.File(U8(u8"书库"));
    ASSERT_TRUE(rt::SetRunDirectoryForTests(books));
    EXPECT_EQ(rt::RunDirectory(), books);
    EXPECT_EQ(CurrentDirectory(), dir.File(U8(u8"书库")));
    EXPECT_FALSE(rt::SetRunDirectoryForTests(dir.File("missing")));
    EXPECT_EQ(rt::RunDirectory(), books);

    ASSERT_TRUE(rt::SetRunDirectoryForTests(original));  // leave the process as it was
    EXPECT_EQ(CurrentDirectory(), original);
}

}  // namespace
