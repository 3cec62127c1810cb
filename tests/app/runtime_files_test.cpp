// Files: paths are the file system's bytes; writes are atomic, honest and replace nothing they
// were not told to.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "support/temp_dir.h"
#include "support/writer_gate.h"

namespace {

using Names = std::vector<std::string>;

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The current directory, compared as paths: Windows takes "/" and "\\" alike.
fs::path CurrentDirectory() {
    std::error_code ec;
    return fs::current_path(ec);
}

bool MakeFolder(const Path& path) {
    std::error_code ec;
    return fs::create_directory(rt::FsPath(path), ec);
}

// chmod() on Linux; on Windows only the read-only attribute follows the owner's write bit.
bool SetPermissions(const Path& path, unsigned mode) {
    std::error_code ec;
    fs::permissions(rt::FsPath(path), static_cast<fs::perms>(mode), ec);
    return !ec;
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
    // The look-alike stays empty. Windows refuses "?" in a name, so there a conversion through
    // code page 936 would fail the write instead, which the checks below see too.
    if (!kWindows) {
        ASSERT_TRUE(MakeFolder(dir.File("Bj?rn")));
    }
    for (const std::string& folder : {U8(u8"Björn"), U8(u8"søren"), U8(u8"jörg 🙂")}) {
        SCOPED_TRACE(folder);
        const Path sub = dir.File(folder);
        ASSERT_TRUE(MakeFolder(sub));
        const Path path = sub + "/" + U8(u8"斗破-天蚕.txt");
        ASSERT_EQ(rt::WriteFile(path, {"text"}), kWritten);
        EXPECT_EQ(dir.Get(folder + "/" + U8(u8"斗破-天蚕.txt")), "text");
        EXPECT_TRUE(rt::FileExists(path));
        EXPECT_EQ(rt::FileSize(path), 4);
        EXPECT_TRUE(rt::DeleteFile(path));
        EXPECT_FALSE(rt::FileExists(path));
    }
    if (!kWindows) {
        EXPECT_TRUE(fs::is_empty(rt::FsPath(dir.File("Bj?rn"))));
    }
}

// Paths longer than Windows' classic limit of 260 characters work like short ones.
TEST_F(RuntimeFiles, LongPaths) {
    Path folder = dir.path();
    for (int i = 0; i < 6; ++i) folder += rt::PathSeparator() + U8(u8"第") + std::string(60, 'x');
    ASSERT_GT(folder.size(), 400u);
    std::string error;
    ASSERT_TRUE(rt::CreateFolders(folder, &error)) << error;
    EXPECT_TRUE(rt::FolderWritable(folder));
    const Path path = folder + rt::PathSeparator() + U8(u8"斗破-天蚕.txt");
    ASSERT_EQ(rt::WriteFile(path, {"long"}), kWritten);
    EXPECT_EQ(rt::WriteFile(path, {"other"}), kTaken);
    EXPECT_EQ(rt::FileSize(path), 4);
    const auto id = rt::IdentifyFile(path);
    ASSERT_TRUE(id);
    ASSERT_EQ(rt::WriteFile(path, {"longer"}, id), kWritten);
    Bytes bytes;
    EXPECT_EQ(rt::ReadSmallFile(path, 100, bytes), rt::ReadResult::Read);
    EXPECT_EQ(bytes, "longer");
    EXPECT_TRUE(rt::DeleteFile(path));
    EXPECT_FALSE(rt::FileExists(path));
}

TEST_F(RuntimeFiles, ReadSmallFile) {
    ASSERT_TRUE(dir.Put("ten", "0123456789"));
    ASSERT_TRUE(MakeFolder(dir.File(U8(u8"Björn"))));
    ASSERT_TRUE(dir.Put(U8(u8"Björn/小说.conf"), "[save]"));
    struct Case {
        const char* name;
        Path path;
        std::size_t max;
        rt::ReadResult expected;
        Bytes bytes;
    } cases[] = {
        {"whole", dir.File("ten"), 10, rt::ReadResult::Read, "0123456789"},
        {"one byte too many", dir.File("ten"), 9, rt::ReadResult::TooLarge, ""},
        {"name outside GBK", dir.File(U8(u8"Björn/小说.conf")), 10, rt::ReadResult::Read, "[save]"},
        {"missing", dir.File("missing"), 10, rt::ReadResult::Missing, ""},
        {"a folder", dir.File(U8(u8"Björn")), 10, rt::ReadResult::Folder, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = "left over";
        EXPECT_EQ(rt::ReadSmallFile(c.path, c.max, bytes), c.expected);
        if (c.expected != rt::ReadResult::TooLarge) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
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
                std::error_code ec;
                fs::remove(rt::FsPath(file), ec);
                std::FILE* f = rt::OpenFile(file, "wb");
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
    ASSERT_TRUE(MakeFolder(dir.File("open")));
    ASSERT_TRUE(MakeFolder(dir.File("closed")));
    ASSERT_TRUE(MakeFolder(dir.File("group")));
    ASSERT_TRUE(MakeFolder(dir.File(U8(u8"Björn"))));
    ASSERT_TRUE(SetPermissions(dir.File("closed"), 0555));  // the umask plays no part
    ASSERT_TRUE(SetPermissions(dir.File("group"), 0575));
    ASSERT_TRUE(dir.Put("file", "x"));
    struct Case {
        const char* name;
        Path dir;
        bool writable;
    } cases[] = {
        {"writable", dir.File("open"), true},
        {"a name outside GBK", dir.File(U8(u8"Björn")), true},
        // Linux: no write bit is read-only, even for root. Windows: the read-only attribute of a
        // folder stops nobody making files in it.
        {"no write bit / read-only attribute", dir.File("closed"), kWindows},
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
        std::error_code ec;
        fs::resize_file(rt::FsPath(dir.File("sparse")), static_cast<std::uintmax_t>(size), ec);
        ASSERT_FALSE(ec) << ec.message();  // sparse: no disk used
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
    ASSERT_TRUE(MakeFolder(dir.File("sub")));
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
        WriterGate gate;
        const auto old = rt::IdentifyFile(dir.File("old.txt"));
        std::optional<rt::WriteResult> result;
        std::thread writer([&] { result = rt::WriteFile(dir.File(c.file), {"new text"}, old); });
        EXPECT_TRUE(gate.WaitUntilWriting());
        EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file is there";
        rt::RemoveUnfinishedFiles();
        // Windows removes a file that is still open once its last handle closes (below).
        if (!kWindows) {
            EXPECT_EQ(dir.Entries(), Names{"old.txt"});
        }
        gate.Release();
        writer.join();
        EXPECT_EQ(result, kFailed);
        EXPECT_EQ(dir.Entries(), Names{"old.txt"});
        EXPECT_EQ(dir.Get("old.txt"), "old novel");
    }
}

TEST_F(RuntimeFiles, ReadOnlyDirectoryRefusesEvenRoot) {
    if (kWindows) GTEST_SKIP() << "Windows has no folder that refuses every user; the failed "
                                  "writes above cover the same paths";
    // procfs lets nobody create files, root included.
    EXPECT_EQ(rt::WriteFile("/proc/self/sorvane-novel.txt", {"text"}), kFailed);
    EXPECT_FALSE(rt::FileExists("/proc/self/sorvane-novel.txt"));
}

TEST_F(RuntimeFiles, OverwriteKeepsPermissions) {
    if (kWindows) GTEST_SKIP() << "Windows files have no permission bits: a file in a folder "
                                  "gets the folder's access rules, old or new";
    ASSERT_TRUE(dir.Put("novel.txt", "old"));
    ASSERT_TRUE(SetPermissions(dir.File("novel.txt"), 0640));
    ASSERT_EQ(rt::WriteFile(dir.File("novel.txt"), {"new"}, rt::IdentifyFile(dir.File("novel.txt"))),
              kWritten);
    const auto mode = [&](const char* name) {
        return static_cast<unsigned>(fs::status(rt::FsPath(dir.File(name))).permissions());
    };
    EXPECT_EQ(mode("novel.txt"), 0640u);
    // A new file is readable like any other new file, not private like a temporary one.
    ASSERT_EQ(rt::WriteFile(dir.File("fresh.txt"), {"new"}), kWritten);
    ASSERT_TRUE(dir.Put("made by the system", ""));
    EXPECT_EQ(mode("fresh.txt"), mode("made by the system"));
}

TEST_F(RuntimeFiles, RunDirectory) {
    EXPECT_EQ(rt::PathSeparator(), kWindows ? "\\" : "/");
    const Path original = rt::RunDirectory();
    EXPECT_TRUE(rt::FileExists(original + rt::PathSeparator() + (kWindows ? "app_tests.exe" : "app_tests")))
        << original;
    ASSERT_TRUE(rt::InitRunTime());
    EXPECT_EQ(CurrentDirectory(), rt::FsPath(original));

    ASSERT_TRUE(MakeFolder(dir.File(U8(u8"书库"))));
    const Path books = dir.File(U8(u8"书库"));
    ASSERT_TRUE(rt::SetRunDirectoryForTests(books));
    EXPECT_EQ(rt::RunDirectory(), books);
    EXPECT_EQ(CurrentDirectory(), rt::FsPath(dir.File(U8(u8"书库"))));
    EXPECT_FALSE(rt::SetRunDirectoryForTests(dir.File("missing")));
    EXPECT_EQ(rt::RunDirectory(), books);

    ASSERT_TRUE(rt::SetRunDirectoryForTests(original));  // leave the process as it was
    EXPECT_EQ(CurrentDirectory(), rt::FsPath(original));
}

}  // namespace
