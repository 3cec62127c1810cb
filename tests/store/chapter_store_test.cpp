// The chapter store on its own: records kept and found, where it lives, the size cap, two
// programs on one store, and store files that cannot be used.

#include "store_fixture.h"
#include "support/process.h"

namespace storetest {
namespace {

class ChapterStoreTest : public StoreTest {};

TEST_F(ChapterStoreTest, RecordsAreFoundBeforeAndAfterCommitAndAfterReopening) {
    ASSERT_TRUE(store::Open(dir.path()));
    const Text record = Gbk(u8"第一章 起\r\n正文　　\r\n") + std::string("\0zero\xff", 6);
    store::Put(store::Source::A, "key", "http://a/key/read_1.html", record, kFormat);
    // Found at once, while it still waits for the writer.
    Text found;
    {
        store::Reader reader(kFormat);
        ASSERT_TRUE(reader.Find(store::Source::A, "http://a/key/read_1.html", found));
        EXPECT_EQ(found, record);
        EXPECT_TRUE(reader.Has(store::Source::A, "http://a/key/read_1.html"));
        // Kept per source and per full address.
        EXPECT_FALSE(reader.Find(store::Source::B, "http://a/key/read_1.html", found));
        EXPECT_FALSE(reader.Find(store::Source::A, "http://a/key/read_10.html", found));
        EXPECT_FALSE(reader.Has(store::Source::B, "http://a/key/read_1.html"));
        EXPECT_FALSE(reader.Has(store::Source::A, "http://a/key/read_10.html"));
    }
    ASSERT_TRUE(store::Flush(30000));
    {
        store::Reader reader(kFormat);
        found.clear();
        ASSERT_TRUE(reader.Find(store::Source::A, "http://a/key/read_1.html", found));
        EXPECT_EQ(found, record);
        EXPECT_TRUE(reader.Has(store::Source::A, "http://a/key/read_1.html"));
        EXPECT_FALSE(reader.Has(store::Source::A, "http://a/key/read_10.html"));
        EXPECT_FALSE(store::Reader(kFormat + 1).Has(store::Source::A, "http://a/key/read_1.html"));
    }
    // A later record for the same page replaces the earlier one.
    store::Put(store::Source::A, "key", "http://a/key/read_1.html", "newer", kFormat);
    store::Close();
    EXPECT_FALSE(store::IsOpen());
    ASSERT_TRUE(store::Open(dir.path()));
    store::Reader reader(kFormat);
    ASSERT_TRUE(reader.Find(store::Source::A, "http://a/key/read_1.html", found));
    EXPECT_EQ(found, "newer");
    EXPECT_EQ(Warnings(), 0);
}

// Records made by an older cleaning are not found, neither while they wait nor once committed.
TEST_F(ChapterStoreTest, RecordsOfAnotherFormatAreIgnored) {
    ASSERT_TRUE(store::Open(dir.path()));
    store::Put(store::Source::B, "http://b/toc/", "http://b/toc/1.html", "old cleaning", 1);
    Text found;
    EXPECT_FALSE(store::Reader(2).Find(store::Source::B, "http://b/toc/1.html", found));
    store::Close();
    ASSERT_TRUE(store::Open(dir.path()));
    EXPECT_FALSE(store::Reader(2).Find(store::Source::B, "http://b/toc/1.html", found));
    EXPECT_TRUE(store::Reader(1).Find(store::Source::B, "http://b/toc/1.html", found));
    EXPECT_EQ(found, "old cleaning");
}

// A download looks its pages up one by one only for a book the store holds.
TEST_F(ChapterStoreTest, HasBookSeesWaitingAndCommittedRecordsOfItsFormat) {
    ASSERT_TRUE(store::Open(dir.path()));
    store::Put(store::Source::A, "held", "http://a/held/read_1.html", "r", 1);
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "waiting");
        if (committed) {
            ASSERT_TRUE(store::Flush(30000));
        }
        EXPECT_TRUE(store::Reader(1).HasBook(store::Source::A, "held"));
        EXPECT_FALSE(store::Reader(1).HasBook(store::Source::B, "held"));
        EXPECT_FALSE(store::Reader(1).HasBook(store::Source::A, "other"));
        EXPECT_FALSE(store::Reader(2).HasBook(store::Source::A, "held"));
    }
}

TEST_F(ChapterStoreTest, ClosedStoreKeepsNothing) {
    store::Put(store::Source::A, "key", "u", "r", kFormat);
    store::Reader reader(kFormat);
    Text found;
    EXPECT_FALSE(reader.Find(store::Source::A, "u", found));
    EXPECT_FALSE(dir.Has("chapters.sqlite3"));
}

TEST_F(ChapterStoreTest, FolderAndSizeFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* cache;
        const char* cacheDir;
        const char* xdg;
        const char* home;
        const char* expected;
    };
#ifdef _WIN32
    // xdg stands for %LOCALAPPDATA%, home for %USERPROFILE%; without a usable LOCALAPPDATA the
    // shell's own local application data folder is used, so there is always one.
    const std::string known = [] {
        env::Scoped none("LOCALAPPDATA", nullptr);
        return store::FolderFromEnvironment();
    }();
    const Case cases[] = {
        {"default", nullptr, nullptr, "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u",
         "C:\\Users\\u\\AppData\\Local\\Sorvane"},
        {"a relative folder is ignored", nullptr, nullptr, "rel", "C:\\Users\\u", known.c_str()},
        {"own folder beats it", nullptr, "D:\\my\\store", "C:\\x", "C:\\Users\\u", "D:\\my\\store"},
        {"off", "off", "D:\\my\\store", "C:\\x", "C:\\Users\\u", ""},
        {"anything else is on", "on", nullptr, "C:\\x", nullptr, "C:\\x\\Sorvane"},
    };
    EXPECT_TRUE(rt::IsAbsolutePath(known)) << known;
    EXPECT_EQ(known.substr(known.size() - 8), "\\Sorvane") << known;
    const char* const kXdg = "LOCALAPPDATA";
    const char* const kHome = "USERPROFILE";
#else
    const Case cases[] = {
        {"default", nullptr, nullptr, nullptr, "/home/u", "/home/u/.cache/sorvane"},
        {"xdg", nullptr, nullptr, "/x/cache", "/home/u", "/x/cache/sorvane"},
        {"a relative xdg is ignored", nullptr, nullptr, "rel", "/home/u", "/home/u/.cache/sorvane"},
        {"own folder beats xdg", nullptr, "/my/store", "/x/cache", "/home/u", "/my/store"},
        {"off", "off", "/my/store", "/x/cache", "/home/u", ""},
        {"anything else is on", "on", nullptr, nullptr, "/home/u", "/home/u/.cache/sorvane"},
        {"no home", nullptr, nullptr, nullptr, nullptr, ""},
    };
    const char* const kXdg = "XDG_CACHE_HOME";
    const char* const kHome = "HOME";
#endif
    env::Scoped guard;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        guard.Change("SORVANE_CACHE", tc.cache);
        guard.Change("SORVANE_CACHE_DIR", tc.cacheDir);
        guard.Change(kXdg, tc.xdg);
        guard.Change(kHome, tc.home);
        EXPECT_EQ(store::FolderFromEnvironment(), tc.expected);
    }

    struct Size {
        const char* value;
        long long bytes;
    };
    for (const Size& tc :
         {Size{nullptr, store::kDefaultMaxBytes}, Size{"", store::kDefaultMaxBytes}, Size{"0", 0},
          Size{"5", 5LL << 20}, Size{"4096", 4096LL << 20}, Size{"12abc", store::kDefaultMaxBytes},
          Size{"-3", store::kDefaultMaxBytes}}) {
        SCOPED_TRACE(tc.value ? tc.value : "unset");
        guard.Change("SORVANE_CACHE_MAX_MB", tc.value);
        EXPECT_EQ(store::MaxBytesFromEnvironment(), tc.bytes);
    }
}

// Books put one after another; the store reopened with a cap keeps the most recently
// downloaded ones that fit.
TEST_F(ChapterStoreTest, StartUpDropsTheBooksDownloadedLeastRecently) {
    struct Case {
        const char* name;
        long long capBytes;
        std::vector<std::string> kept;
    };
    // Each book holds 3 records of 100 KB; book "b" is downloaded again last.
    const Case cases[] = {
        {"everything fits", 10LL << 20, {"a", "b", "c"}},
        {"room for two books", 700 * 1024, {"b", "c"}},
        {"room for one book", 400 * 1024, {"b"}},
        {"no room", 0, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempDir folder;
        ASSERT_TRUE(store::Open(folder.path()));
        for (const char* book : {"a", "b", "c", "b"}) {
            for (int n = 1; n <= 3; ++n)
                store::Put(store::Source::A, book, std::string(book) + std::to_string(n),
                           std::string(100 * 1024, book[0]), kFormat);
            ASSERT_TRUE(store::Flush(30000));
        }
        store::Close();
        ASSERT_TRUE(store::Open(folder.path(), tc.capBytes));
        store::Reader reader(kFormat);
        for (const char* book : {"a", "b", "c"}) {
            const bool kept = std::find(tc.kept.begin(), tc.kept.end(), book) != tc.kept.end();
            for (int n = 1; n <= 3; ++n) {
                Text found;
                EXPECT_EQ(
                    reader.Find(store::Source::A, std::string(book) + std::to_string(n), found),
                    kept)
                    << book << n;
            }
        }
        store::Close();
    }
    EXPECT_EQ(Warnings(), 0);
}

// Another program holds the store's write lock for longer than a commit waits: the records
// stay waiting, and are committed once it lets go.
TEST_F(ChapterStoreTest, RecordsWaitWhileAnotherProgramWrites) {
    ASSERT_TRUE(store::Open(dir.path()));
    sqlite3* other = RawOpen();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store::Put(store::Source::A, "k", "u1", "r1", kFormat);
    // At least one full busy wait of the writer.
    EXPECT_FALSE(store::Flush(1500));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(store::Flush(30000));
    store::Close();
    ASSERT_TRUE(store::Open(dir.path()));
    store::Reader reader(kFormat);
    Text found;
    EXPECT_TRUE(reader.Find(store::Source::A, "u1", found));
    EXPECT_EQ(found, "r1");
    EXPECT_EQ(Warnings(), 0);
}

// While records wait for a writer that is held up, a put that would take what waits past 64 MB
// is dropped (that chapter is fetched again next time); smaller ones are still taken.
TEST_F(ChapterStoreTest, RecordsPastWhatMayWaitAreDropped) {
    ASSERT_TRUE(store::Open(dir.path()));
    sqlite3* other = RawOpen();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string large(33u << 20, 'x');
    store::Put(store::Source::A, "k", "large1", large, kFormat);
    store::Put(store::Source::A, "k", "large2", large, kFormat);
    store::Put(store::Source::A, "k", "small", "s", kFormat);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(store::Flush(30000));
    // What was taken is committed; what is committed no longer counts as waiting.
    store::Put(store::Source::A, "k", "large3", large, kFormat);
    ASSERT_TRUE(store::Flush(30000));
    store::Close();
    ASSERT_TRUE(store::Open(dir.path()));
    store::Reader reader(kFormat);
    Text found;
    EXPECT_TRUE(reader.Find(store::Source::A, "large1", found));
    EXPECT_TRUE(found == large);
    EXPECT_FALSE(reader.Find(store::Source::A, "large2", found));
    EXPECT_TRUE(reader.Find(store::Source::A, "small", found));
    EXPECT_TRUE(reader.Find(store::Source::A, "large3", found));
    EXPECT_EQ(Warnings(), 0);
}

// Puts `count` records named "<who>-N" into the store in `folder`, one every few records with a
// pause for the writer, then closes it.
void PutMany(const std::string& folder, const std::string& who, int count) {
    ASSERT_TRUE(store::Open(folder));
    for (int n = 1; n <= count; ++n) {
        store::Put(store::Source::A, who, who + "-" + std::to_string(n),
                   std::string(2000, 'x') + who, kFormat);
        if (n % 50 == 0) {
            ASSERT_TRUE(store::Flush(30000));
        }
    }
    store::Close();
}

// The other program is this test binary started again on this test, told by the environment
// to play the other part.
TEST_F(ChapterStoreTest, TwoProgramsShareOneStore) {
    if (const auto folder = env::Get("SORVANE_STORE_TEST_OTHER")) {
        PutMany(*folder, "other", 400);
        EXPECT_EQ(Warnings(), 0) << stderrText;
        return;
    }
    ASSERT_TRUE(store::Open(dir.path()));  // the store exists before both start
    store::Close();
    proc::Child other({proc::SelfPath(), "--gtest_filter=ChapterStoreTest.TwoProgramsShareOneStore"},
                      {"SORVANE_STORE_TEST_OTHER=" + dir.path()});
    ASSERT_TRUE(other.Started());

    PutMany(dir.path(), "this", 400);
    const proc::Output ended = other.Wait();
    EXPECT_EQ(ended.status, 0) << "the other program failed:\n" << ended.out << ended.err;

    ASSERT_TRUE(store::Open(dir.path()));
    store::Reader reader(kFormat);
    for (const std::string who : {"this", "other"}) {
        int found = 0;
        for (int n = 1; n <= 400; ++n) {
            Text record;
            found += reader.Find(store::Source::A, who + "-" + std::to_string(n), record) &&
                     record == std::string(2000, 'x') + who;
        }
        EXPECT_EQ(found, 400) << who;
    }
    EXPECT_EQ(Warnings(), 0) << stderrText;
}

TEST_F(ChapterStoreTest, AnUnusableStoreWarnsOnceAndStaysOff) {
    for (const BadStore& bad : BadStores()) {
        SCOPED_TRACE(bad.name);
        TempDir folder;
        BadStoreHolder holder(bad, folder);
        if (holder.Skipped()) continue;
        CaptureWarnings();
        EXPECT_FALSE(store::Open(holder.Folder()));
        EXPECT_FALSE(store::IsOpen());
        store::Put(store::Source::A, "k", "u", "r", kFormat);
        store::Reader reader(kFormat);
        Text found;
        EXPECT_FALSE(reader.Find(store::Source::A, "u", found));
        store::Close();
        EXPECT_EQ(Warnings(), 1) << stderrText;
        // Only a file that is no database at all is moved aside.
        bool movedAside = false;
        for (const std::string& name : folder.Entries())
            movedAside = movedAside || name.rfind("chapters.sqlite3.corrupt-", 0) == 0;
        EXPECT_EQ(movedAside, bad.kind == BadStore::Garbage);
    }
}

// A store that may be read but not written: what it holds is found for as long as the program
// runs, even past its size limit, new records are dropped, and the warning says just that.
TEST_F(ChapterStoreTest, AReadOnlyStoreIsReadAndKeepsNothingNew) {
    ASSERT_TRUE(store::Open(dir.path()));
    store::Put(store::Source::A, "k", "old", "kept", kFormat);
    store::Close();
    ReadOnlyFile readOnly(DatabaseFile());
    if (!readOnly.Made()) GTEST_SKIP() << "no way to make a read-only file here";
    for (long long maxBytes : {store::kDefaultMaxBytes, 1LL}) {
        SCOPED_TRACE(maxBytes);
        CaptureWarnings();
        ASSERT_TRUE(store::Open(dir.path(), maxBytes));
        store::Put(store::Source::A, "k", "new", "not kept", kFormat);
        ASSERT_TRUE(store::Flush(30000));
        EXPECT_TRUE(store::IsOpen());
        {
            store::Reader reader(kFormat);
            Text found;
            EXPECT_TRUE(reader.HasBook(store::Source::A, "k"));
            EXPECT_TRUE(reader.Find(store::Source::A, "old", found));
            EXPECT_EQ(found, "kept");
            EXPECT_FALSE(reader.Find(store::Source::A, "new", found));
        }
        store::Close();
        EXPECT_EQ(Warnings(), 1);
        EXPECT_EQ(stderrText, "sorvane: the chapter store " + DatabaseFile() +
                                  " is read-only; the chapters in it are used, new ones are not "
                                  "kept\n");
    }
}

TEST_F(ChapterStoreTest, AFileThatIsNoDatabaseIsMovedAsideAndTheNextStartIsFresh) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "this is not a database, just some words that fill more than a header\n"},
        {"a damaged header", std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a')},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempDir folder;
        ASSERT_TRUE(folder.Put("chapters.sqlite3", tc.bytes));
        CaptureWarnings();
        EXPECT_FALSE(store::Open(folder.path()));
        EXPECT_EQ(Warnings(), 1) << stderrText;
        const std::vector<std::string> entries = folder.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].rfind("chapters.sqlite3.corrupt-", 0), 0u) << entries[0];
        EXPECT_EQ(folder.Get(entries[0]), tc.bytes);

        CaptureWarnings();
        ASSERT_TRUE(store::Open(folder.path()));
        store::Put(store::Source::A, "k", "u", "r", kFormat);
        store::Close();
        EXPECT_EQ(Warnings(), 0) << stderrText;
        ASSERT_TRUE(store::Open(folder.path()));
        store::Reader reader(kFormat);
        Text found;
        EXPECT_TRUE(reader.Find(store::Source::A, "u", found));
        store::Close();
    }
}

// A store whose pages were damaged after it was written (a disk fault, a crash of the machine
// with the disk's cache on) is found out, when opened or when read, with one warning; the
// damaged file is moved aside and the next start makes a fresh one.
TEST_F(ChapterStoreTest, DamagedPagesAreFoundAndTheFileMovedAside) {
    struct Case {
        const char* name;
        double from;  // damaged from this share of the file to its end
    };
    for (const Case& tc :
         {Case{"tables' first pages", 0.0}, Case{"the last chapters' pages", 0.6}}) {
        SCOPED_TRACE(tc.name);
        TempDir folder;
        ASSERT_TRUE(store::Open(folder.path()));
        for (int n = 1; n <= 40; ++n)
            store::Put(store::Source::A, "k", "u" + std::to_string(n), std::string(3000, 'r'),
                       kFormat);
        store::Close();
        std::string bytes = folder.Get("chapters.sqlite3");
        ASSERT_GT(bytes.size(), 16384u);
        // The header page stays whole: the file still looks like a store.
        const std::size_t from =
            std::max<std::size_t>(4096, static_cast<std::size_t>(bytes.size() * tc.from));
        for (std::size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        ASSERT_TRUE(folder.Put("chapters.sqlite3", bytes));

        CaptureWarnings();
        store::Open(folder.path());
        {
            store::Reader reader(kFormat);
            Text found;
            for (int n = 1; n <= 40; ++n)
                reader.Find(store::Source::A, "u" + std::to_string(n), found);
            EXPECT_FALSE(store::IsOpen());
        }
        store::Close();
        EXPECT_EQ(Warnings(), 1) << stderrText;
        const std::vector<std::string> entries = folder.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].rfind("chapters.sqlite3.corrupt-", 0), 0u) << entries[0];
        EXPECT_TRUE(store::Open(folder.path()));
        store::Close();
    }
}

// A worker may still hold its reader when the store closes. Windows cannot rename a file that is
// held open, so there the broken store goes aside as the last reader closes; either way it is
// aside once nobody holds it, and the next start is fresh.
TEST_F(ChapterStoreTest, ABrokenStoreHeldByAReaderIsMovedAsideOnceItCloses) {
    TempDir folder;
    ASSERT_TRUE(store::Open(folder.path()));
    for (int n = 1; n <= 40; ++n)
        store::Put(store::Source::A, "k", "u" + std::to_string(n), std::string(3000, 'r'), kFormat);
    store::Close();
    std::string bytes = folder.Get("chapters.sqlite3");
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(folder.Put("chapters.sqlite3", bytes));

    CaptureWarnings();
    store::Open(folder.path());
    {
        store::Reader reader(kFormat);
        Text found;
        for (int n = 1; n <= 40; ++n) reader.Find(store::Source::A, "u" + std::to_string(n), found);
        EXPECT_FALSE(store::IsOpen());
        store::Close();
    }
    EXPECT_EQ(Warnings(), 1) << stderrText;
    bool aside = false;
    for (const std::string& name : folder.Entries()) {
        EXPECT_NE(name, "chapters.sqlite3");
        aside = aside || name.rfind("chapters.sqlite3.corrupt-", 0) == 0;
    }
    EXPECT_TRUE(aside);
    ASSERT_TRUE(store::Open(folder.path()));
    store::Put(store::Source::A, "k", "u", "r", kFormat);
    store::Close();
    EXPECT_EQ(Warnings(), 1) << stderrText;
}

}  // namespace
}  // namespace storetest
