#include "store/chapter_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr int kSchemaVersion = 1;
constexpr int kBatchMs = 100;
// A fast site fills a batch before its time is up: commit once this much waits, so the records
// held in memory twice (in the novel's text and here) stay few.
constexpr std::size_t kBatchBytes = 1 << 20;
// Records waiting and being written are held in memory beside the novel's text. While the writer
// is behind by this much, a put is dropped rather than held: that chapter is fetched again next
// time. A record is always taken when none is held, however large.
constexpr std::size_t kMaxHeldBytes = 64u << 20;
// Copying the log into the database while a download runs would cost the workers CPU time: the
// writer does it when it runs out of records, or once the log holds this many pages (32 MB).
constexpr int kCheckpointPages = 8192;
// Another program may hold the write lock for a moment; shutdown waits 1.5 s for every thread.
constexpr int kBusyTimeoutMs = 1000;
constexpr int kBusyStepMs = 10;
// How long Close() waits for a writer stuck in one statement once it has interrupted it.
constexpr int kInterruptGraceMs = 100;
// How many SQLite steps an opening makes between two looks at a program stop.
constexpr int kOpeningStepsPerLook = 1000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS chapters("
    " source INTEGER NOT NULL, address BLOB NOT NULL, book BLOB NOT NULL,"
    " format INTEGER NOT NULL, stored INTEGER NOT NULL, size INTEGER NOT NULL,"
    " record BLOB NOT NULL, UNIQUE(source, address));"
    "CREATE INDEX IF NOT EXISTS chapters_by_book ON chapters(source, book, size);"
    "CREATE TABLE IF NOT EXISTS books("
    " source INTEGER NOT NULL, book BLOB NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY(source, book));";

struct Waiting {
    Source source;
    int format;
    std::string book, address, record;
};

// The one store of the process. Never destroyed: a thread may still be leaving when the
// process exits.
struct Shelf {
    std::mutex lock;                  // guards everything up to `connLock`
    std::condition_variable changed;  // records committed, the writer ended
    std::string path;
    std::unordered_map<std::string, Waiting> waiting;  // put, not yet taken by the writer
    std::unordered_map<std::string, Waiting> writing;  // being committed
    std::size_t waitingBytes = 0;                      // records put since the writer took some
    std::size_t writingBytes = 0;                      // records being committed
    bool writerRunning = false;
    bool closing = false;
    bool corrupt = false;  // found broken while in use: renamed aside at Close()
    int closings = 0;      // an opening overtaken by a Close() drops its connection
    std::function<void()> openingHook;
    bool readOnly = false; // the file may be read but not written: records are not kept
    // Windows cannot rename a file that a connection holds open (SQLite does not share it for
    // deletion): a broken store that readers still hold is moved aside once the last one closes.
    int readers = 0;        // Readers with an open connection
    std::string moveAside;  // the broken store's path while it waits for them

    std::atomic<bool> open{false};
    std::atomic<bool> warned{false};
    // When Close() stops committing, in steady-clock milliseconds; 0: no deadline.
    std::atomic<long long> deadline{0};
    std::atomic<int> slowDiskMs{0};  // tests: what each record's write costs on top

    std::mutex connLock;  // the writer's connection and `lastUsed`
    sqlite3* conn = nullptr;
    long long lastUsed = 0;
};

Shelf& S() {
    static Shelf* const shelf = new Shelf;
    return *shelf;
}

std::string Key(Source source, std::string_view address) {
    std::string key(1, static_cast<char>('0' + static_cast<int>(source)));
    key += address;
    return key;
}

void Warn(const std::string& what) {
    if (S().warned.exchange(true)) return;
    std::fprintf(stderr, "sorvane: the chapter store cannot be used (%s); downloading without it\n",
                 what.c_str());
}

// A store that may be read but not written still spares the pages it holds. Not counted as the
// one warning: should the file fail later, that is said too.
void WarnReadOnly(const std::string& path) {
    std::fprintf(stderr,
                 "sorvane: the chapter store %s is read-only; the chapters in it are used, new "
                 "ones are not kept\n",
                 path.c_str());
}

// The generic text of the code: the connection's own message may be that of a later rollback.
std::string ErrorOf(int rc, const std::string& path) {
    return path + ": " + sqlite3_errstr(rc);
}

bool IsBroken(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The writer and the background opening: both end as soon as the program stops, and leave what
// is left to Close().
thread_local bool tEndsAtStop = false;

// Whether the work on this thread's connection should end now, between two records or steps.
bool GiveUp() {
    const long long deadline = S().deadline.load();
    return (deadline != 0 && SteadyMs() >= deadline) || (tEndsAtStop && rt::StopRequested());
}

// Another program may hold the write lock for a moment: wait for it, but not past the moment
// to give up.
int WaitWhileBusy(void*, int tries) {
    if (tries * kBusyStepMs >= kBusyTimeoutMs || GiveUp()) return 0;
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

// Runs one statement with no result rows; the SQLite result code.
int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A prepared statement that finalizes itself.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    int rc = SQLITE_OK;
    Stmt(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    void Blob(int i, std::string_view v) {
        sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    void Int(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    std::string Bytes(int col) const {
        const void* p = sqlite3_column_blob(s, col);
        return p ? std::string(static_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                 : std::string();
    }
};

// Moves the broken database and its journal files aside; they are kept, not deleted, in case
// someone wants to look at them. False when the database could not be moved.
bool RenameAside(const std::string& path) {
    char stamp[32];
    const std::tm tm = rt::LocalTime(std::time(nullptr));
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::error_code ec;
    const std::string aside = path + ".corrupt-" + stamp;
    fs::rename(rt::FsPath(path), rt::FsPath(aside), ec);
    if (ec) return false;
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        if (fs::exists(rt::FsPath(path + journal), ec))
            fs::rename(rt::FsPath(path + journal), rt::FsPath(aside + journal), ec);
    }
    return true;
}

// Moves a broken store aside now, or, where readers holding it open stop that, when the last of
// them closes. Holding s.lock.
void MoveAsideLocked(Shelf& s, const std::string& path) {
    if (!RenameAside(path)) s.moveAside = path;
}

long long PragmaValue(sqlite3* db, const char* sql) {
    Stmt q(db, sql);
    return q.rc == SQLITE_OK && sqlite3_step(q.s) == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : -1;
}

// Drops the books downloaded least recently until the records take at most `maxBytes`.
int DropOldBooks(sqlite3* db, long long maxBytes) {
    // The pages in use bound the records' size from above: most starts end here.
    const long long pageSize = PragmaValue(db, "PRAGMA page_size");
    const long long pages =
        PragmaValue(db, "PRAGMA page_count") - PragmaValue(db, "PRAGMA freelist_count");
    if (pageSize > 0 && pages >= 0 && pageSize * pages <= maxBytes) return SQLITE_OK;
    struct Book {
        long long source;
        std::string book;
        long long bytes;
    };
    std::vector<Book> books;
    long long total = 0;
    {
        Stmt q(db,
               "SELECT source, book, (SELECT total(size) FROM chapters c"
               " WHERE c.source = b.source AND c.book = b.book) FROM books b ORDER BY used");
        if (q.rc != SQLITE_OK) return q.rc;
        int rc;
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            books.push_back({sqlite3_column_int64(q.s, 0), q.Bytes(1),
                             static_cast<long long>(sqlite3_column_double(q.s, 2))});
            total += books.back().bytes;
        }
        if (rc != SQLITE_DONE) return rc;
    }
    if (total <= maxBytes) return SQLITE_OK;
    int rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    Stmt dropChapters(db, "DELETE FROM chapters WHERE source = ?1 AND book = ?2");
    Stmt dropBook(db, "DELETE FROM books WHERE source = ?1 AND book = ?2");
    for (const Book& b : books) {
        if (total <= maxBytes) break;
        for (Stmt* st : {&dropChapters, &dropBook}) {
            if (st->rc != SQLITE_OK) rc = st->rc;
            if (rc != SQLITE_OK) break;
            sqlite3_reset(st->s);
            st->Int(1, b.source);
            st->Blob(2, b.book);
            if (sqlite3_step(st->s) != SQLITE_DONE) rc = sqlite3_errcode(db);
        }
        if (rc != SQLITE_OK) break;
        total -= b.bytes;
    }
    if (rc != SQLITE_OK) {
        Exec(db, "ROLLBACK");
        return rc;
    }
    rc = Exec(db, "COMMIT");
    if (rc == SQLITE_OK) Exec(db, "PRAGMA incremental_vacuum");
    return rc;
}

// Writes one batch in one transaction, and the keys of the records written into `written`: a
// writer told to give up commits the records it has written so far and leaves the others.
// SQLITE_OK, or the code of the failure (nothing written) with its message in `error`.
int Commit(sqlite3* db, const std::unordered_map<std::string, Waiting>& batch, long long& lastUsed,
           std::string& error, std::vector<std::string>& written) {
    if (GiveUp()) return SQLITE_OK;
    int rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    {
        Stmt put(
            db,
            "INSERT OR REPLACE INTO chapters(source, address, book, format, stored, size, record)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        Stmt use(db, "INSERT OR REPLACE INTO books(source, book, used) VALUES(?1, ?2, ?3)");
        rc = put.rc != SQLITE_OK ? put.rc : use.rc;
        // Strictly increasing, so the order of books is known even within one millisecond.
        lastUsed = std::max(NowMs(), lastUsed + 1);
        const long long now = NowMs() / 1000;
        const Waiting* lastBook = nullptr;  // a batch is mostly one book's chapters
        for (auto it = batch.begin(); rc == SQLITE_OK && it != batch.end(); ++it) {
            if (!written.empty() && GiveUp()) break;
            const Waiting& w = it->second;
            sqlite3_reset(put.s);
            put.Int(1, static_cast<int>(w.source));
            put.Blob(2, w.address);
            put.Blob(3, w.book);
            put.Int(4, w.format);
            put.Int(5, now);
            put.Int(6, static_cast<long long>(w.record.size()));
            put.Blob(7, w.record);
            if (sqlite3_step(put.s) != SQLITE_DONE) {
                rc = sqlite3_errcode(db);
                break;
            }
            written.push_back(it->first);
            if (const int ms = S().slowDiskMs.load()) sqlite3_sleep(ms);
            if (lastBook && lastBook->source == w.source && lastBook->book == w.book) continue;
            lastBook = &w;
            sqlite3_reset(use.s);
            use.Int(1, static_cast<int>(w.source));
            use.Blob(2, w.book);
            use.Int(3, lastUsed);
            if (sqlite3_step(use.s) != SQLITE_DONE) rc = sqlite3_errcode(db);
        }
    }
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        Exec(db, "ROLLBACK");
        written.clear();
    }
    return rc;
}

// The record of `key` that waits for the writer or is being committed; null when none does.
// Hold S().lock.
const Waiting* NotYetCommitted(const Shelf& s, const std::string& key) {
    for (const auto* map : {&s.waiting, &s.writing})
        if (auto it = map->find(key); it != map->end()) return &it->second;
    return nullptr;
}

// Turns the store off after a failure in use. Hold S().lock.
void TurnOffLocked(const std::string& what, bool broken) {
    Shelf& s = S();
    Warn(what);
    s.open = false;
    s.corrupt = s.corrupt || broken;
    s.waiting.clear();
    s.waitingBytes = 0;
    s.changed.notify_all();
}

// Takes what waits and commits it; false when nothing waited or the store is off.
bool CommitWaiting() {
    Shelf& s = S();
    {
        std::lock_guard lock(s.lock);
        if (s.waiting.empty() || !s.open) return false;
        s.writing = std::move(s.waiting);
        s.waiting.clear();
        s.writingBytes = s.waitingBytes;
        s.waitingBytes = 0;
    }
    int rc = SQLITE_MISUSE;
    std::string error = "closed";
    std::vector<std::string> written;
    {
        std::lock_guard conn(s.connLock);
        if (s.conn) rc = Commit(s.conn, s.writing, s.lastUsed, error, written);
        error = s.path + ": " + error;
    }
    std::lock_guard lock(s.lock);
    for (const std::string& key : written) s.writing.erase(key);
    const int code = rc & 0xff;
    if (rc == SQLITE_OK || code == SQLITE_BUSY || code == SQLITE_LOCKED ||
        code == SQLITE_INTERRUPT) {
        // Records left by a writer that gave up, or refused while another program holds the
        // store: they wait for the next round, newer ones first.
        s.waiting.merge(s.writing);
        s.waitingBytes = 0;
        for (const auto& [key, w] : s.waiting) s.waitingBytes += w.record.size();
    } else {
        TurnOffLocked(error, IsBroken(rc));
    }
    s.writing.clear();
    s.writingBytes = 0;
    s.changed.notify_all();
    return rc == SQLITE_OK;
}

void WriterLoop() {
    // Storing is background work: while the workers and the window want the processor, they go
    // first, and the writer catches up whenever they wait on the network.
    rt::LowerThreadPriority();
    tEndsAtStop = true;
    Shelf& s = S();
    bool wrote = false;
    for (;;) {
        {
            std::unique_lock lock(s.lock);
            // Gather a batch, unless the program or the store is closing.
            s.changed.wait_for(lock, std::chrono::milliseconds(kBatchMs),
                               [&] {
                                   return s.closing || rt::StopRequested() ||
                                          s.waitingBytes >= kBatchBytes;
                               });
            if (s.waiting.empty() && s.open && wrote && !s.closing && !rt::StopRequested()) {
                lock.unlock();
                {
                    std::lock_guard conn(s.connLock);
                    if (s.conn) Exec(s.conn, "PRAGMA wal_checkpoint(PASSIVE)");
                }
                wrote = false;
                lock.lock();
            }
            // At a stop, what waits is left to Close(), which knows how long it may take: the
            // writer does not hold shutdown up.
            if (s.waiting.empty() || !s.open || GiveUp()) {
                s.writerRunning = false;
                s.changed.notify_all();
                return;
            }
        }
        wrote = true;
        CommitWaiting();
    }
}

bool OpenFailed(sqlite3* db, int rc, const std::string& path) {
    const std::string error = ErrorOf(rc, path);
    sqlite3_close_v2(db);
    if ((rc & 0xff) == SQLITE_INTERRUPT) {
        // The program stopped while the store was opening: nothing is wrong with it.
    } else if (IsBroken(rc)) {
        {
            Shelf& s = S();
            std::lock_guard lock(s.lock);
            MoveAsideLocked(s, path);
        }
        Warn(error + "; moved aside, a fresh store is made at the next start");
    } else {
        Warn(error);
    }
    return false;
}

}  // namespace

std::string FolderFromEnvironment() {
    if (rt::GetEnv("SORVANE_CACHE") == "off") return {};
    if (std::string dir = rt::GetEnv("SORVANE_CACHE_DIR"); !dir.empty()) return dir;
    return rt::CacheFolder();
}

long long MaxBytesFromEnvironment() {
    const std::string mb = rt::GetEnv("SORVANE_CACHE_MAX_MB");
    if (mb.empty()) return kDefaultMaxBytes;
    char* end = nullptr;
    const long long value = std::strtoll(mb.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > (1LL << 40)) {
        std::fprintf(stderr,
                     "sorvane: SORVANE_CACHE_MAX_MB=%s is not a number of megabytes; using %lld\n",
                     rt::ValueForMessage(mb).c_str(), kDefaultMaxBytes / (1024 * 1024));
        return kDefaultMaxBytes;
    }
    return value * 1024 * 1024;
}

bool Open(const std::string& folder, long long maxBytes) {
    Shelf& s = S();
    std::function<void()> hook;
    {
        std::lock_guard lock(s.lock);
        hook = s.openingHook;
    }
    if (hook) hook();
    if (GiveUp()) return false;
    Close();
    int closings;
    {
        std::lock_guard lock(s.lock);
        closings = s.closings;
    }
    s.warned = false;
    const std::string path = folder + rt::PathSeparator() + kFileName;
    if (std::string error; !rt::CreateFolders(folder, &error)) {
        Warn(path + ": " + error);
        return false;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return OpenFailed(db, rc, path);
    sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
    // A large store takes a while to check and trim: a background opening ends at a stop.
    sqlite3_progress_handler(db, kOpeningStepsPerLook, [](void*) { return GiveUp() ? 1 : 0; },
                             nullptr);
    // SQLite opens a file it may not write (its permission, an immutable file, a read-only
    // mount) for reading only; an empty one then fails below, when the tables are made.
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;

    int version = -1;
    {
        Stmt q(db, "PRAGMA user_version");
        rc = q.rc;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(q.s);
            if (rc == SQLITE_ROW) {
                version = sqlite3_column_int(q.s, 0);
                rc = SQLITE_OK;
            }
        }
    }
    if (rc != SQLITE_OK) return OpenFailed(db, rc, path);
    if (version > kSchemaVersion) {
        // A newer program's store: leave it as it is.
        Warn(path + ": made by a newer version of the program");
        sqlite3_close_v2(db);
        return false;
    }
    // auto_vacuum and the page size take effect only before the first table exists: a new file
    // gets them. A record is a few kilobytes: pages of 16 KB hold several, where pages of 4 KB
    // would spill each one into overflow pages, and the writer would write about twice as often.
    if (version == 0) rc = Exec(db, "PRAGMA page_size = 16384");
    if (rc == SQLITE_OK && version == 0) rc = Exec(db, "PRAGMA auto_vacuum = INCREMENTAL");
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA journal_mode = WAL");
    // In WAL mode a commit is safe from a killed process; only a power loss may undo the last ones.
    if (rc == SQLITE_OK) rc = Exec(db, "PRAGMA synchronous = NORMAL");
    if (rc == SQLITE_OK)
        rc = Exec(db, ("PRAGMA wal_autocheckpoint = " + std::to_string(kCheckpointPages)).c_str());
    if (rc == SQLITE_OK && version == 0) {
        rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc == SQLITE_OK) rc = Exec(db, kSchema);
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
        if (rc == SQLITE_OK) rc = Exec(db, setVersion.c_str());
        if (rc == SQLITE_OK)
            rc = Exec(db, "COMMIT");
        else
            Exec(db, "ROLLBACK");
    }
    if (rc == SQLITE_OK && !readOnly) rc = DropOldBooks(db, maxBytes);
    long long lastUsed = 0;
    if (rc == SQLITE_OK) {
        Stmt q(db, "SELECT max(used) FROM books");
        rc = q.rc;
        if (rc == SQLITE_OK && sqlite3_step(q.s) == SQLITE_ROW)
            lastUsed = sqlite3_column_int64(q.s, 0);
        else if (rc == SQLITE_OK)
            rc = sqlite3_errcode(db);
    }
    if (rc != SQLITE_OK) return OpenFailed(db, rc, path);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);

    std::lock_guard conn(s.connLock);
    std::lock_guard lock(s.lock);
    if (s.closings != closings) {
        // Closed while it opened (the program is ending): the store stays closed.
        sqlite3_close_v2(db);
        return false;
    }
    s.conn = db;
    s.lastUsed = lastUsed;
    s.path = path;
    s.closing = false;
    s.corrupt = false;
    s.readOnly = readOnly;
    s.open = true;
    if (readOnly) WarnReadOnly(path);
    return true;
}

bool OpenFromEnvironment() {
    const std::string folder = FolderFromEnvironment();
    if (folder.empty()) return true;
    return Open(folder, MaxBytesFromEnvironment());
}

void OpenFromEnvironmentLater() {
    if (FolderFromEnvironment().empty()) return;
    const bool started = rt::StartThread([] {
        tEndsAtStop = true;
        OpenFromEnvironment();
    });
    if (!started) OpenFromEnvironment();
}

void SetSlowDiskForTests(int msPerRecord) {
    S().slowDiskMs = msPerRecord;
}

void SetOpeningHookForTests(std::function<void()> hook) {
    Shelf& s = S();
    std::lock_guard lock(s.lock);
    s.openingHook = std::move(hook);
}

bool IsOpen() {
    return S().open.load();
}

std::string DatabasePath() {
    Shelf& s = S();
    std::lock_guard lock(s.lock);
    return s.open ? s.path : std::string();
}

bool Close(int timeoutMs) {
    Shelf& s = S();
    const long long deadline = timeoutMs < 0 ? 0 : std::max(SteadyMs() + timeoutMs, 1LL);
    {
        std::unique_lock lock(s.lock);
        ++s.closings;
        if (!s.conn && !s.writerRunning) return true;
        s.closing = true;
        s.deadline = deadline;
        s.changed.notify_all();
        const auto ended = [&] { return !s.writerRunning; };
        if (deadline == 0) {
            s.changed.wait(lock, ended);
        } else if (!s.changed.wait_until(lock,
                                         std::chrono::steady_clock::time_point(
                                             std::chrono::milliseconds(deadline)),
                                         ended)) {
            // The writer is inside one long statement: interrupting it rolls back its
            // transaction, and the file stays as it was.
            if (s.conn) sqlite3_interrupt(s.conn);
            if (!s.changed.wait_for(lock, std::chrono::milliseconds(kInterruptGraceMs), ended)) {
                // Stuck in the file system: its connection cannot be closed under it.
                s.open = false;
                s.waiting.clear();
                s.waitingBytes = 0;
                return false;
            }
        }
    }
    // The writer has ended; what it left and what a late worker put since is committed here,
    // while time is left.
    CommitWaiting();
    std::lock_guard conn(s.connLock);
    std::lock_guard lock(s.lock);
    if (!s.waiting.empty()) {
        // Past the deadline, dropping them is the point: they are fetched again next time.
        if (deadline == 0) Warn(s.path + ": busy; the last chapters were not stored");
        s.waiting.clear();
        s.waitingBytes = 0;
    }
    // Copying the log into the database can take seconds after a large download: with a
    // deadline the log stays, and the next run's writer copies it.
    if (s.conn && deadline != 0)
        sqlite3_db_config(s.conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(s.conn);
    s.conn = nullptr;
    s.open = false;
    if (s.corrupt) MoveAsideLocked(s, s.path);
    s.corrupt = false;
    s.closing = false;
    s.deadline = 0;
    s.changed.notify_all();
    return true;
}

bool Flush(int timeoutMs) {
    Shelf& s = S();
    std::unique_lock lock(s.lock);
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return s.waiting.empty() && s.writing.empty() && !s.writerRunning;
    });
}

void Put(Source source, std::string_view book, std::string_view address, std::string record,
         int format) {
    Shelf& s = S();
    bool start = false;
    bool full = false;
    {
        std::lock_guard lock(s.lock);
        if (!s.open || s.closing || s.readOnly) return;
        const std::size_t held = s.waitingBytes + s.writingBytes;
        if (held > 0 && held + record.size() > kMaxHeldBytes) return;
        s.waitingBytes += record.size();
        full = s.waitingBytes >= kBatchBytes;
        s.waiting.insert_or_assign(
            Key(source, address),
            Waiting{source, format, std::string(book), std::string(address), std::move(record)});
        start = !s.writerRunning;
        s.writerRunning = true;
    }
    if (full) s.changed.notify_all();
    if (start && !rt::StartThread(WriterLoop)) {
        // No thread now: the records wait for the next put or for Close().
        std::lock_guard lock(s.lock);
        s.writerRunning = false;
        s.changed.notify_all();
    }
}

namespace {

// Closes a reader's connection; the last one to close moves a broken store aside that it held.
void CloseReader(sqlite3* db) {
    if (!db) return;
    sqlite3_close_v2(db);
    Shelf& s = S();
    std::lock_guard lock(s.lock);
    if (--s.readers == 0 && !s.moveAside.empty()) {
        RenameAside(s.moveAside);
        s.moveAside.clear();
    }
}

}  // namespace

Reader::Reader(int format) : format_(format) {
    const std::string path = DatabasePath();
    if (path.empty()) return;
    const bool opened =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK;
    if (db_) {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        std::lock_guard lock(S().lock);
        ++S().readers;
    }
    if (!opened ||
        sqlite3_prepare_v2(db_,
                           "SELECT record FROM chapters WHERE source = ?1 AND address = ?2"
                           " AND format = ?3",
                           -1, &find_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(find_);
        find_ = nullptr;
        CloseReader(db_);
        db_ = nullptr;
    }
}

Reader::~Reader() {
    sqlite3_finalize(find_);
    CloseReader(db_);
}

bool Reader::HasBook(Source source, std::string_view book) {
    Shelf& s = S();
    if (!s.open) return false;
    {
        std::lock_guard lock(s.lock);
        for (const auto* map : {&s.waiting, &s.writing})
            for (const auto& [key, w] : *map)
                if (w.source == source && w.format == format_ && w.book == book) return true;
    }
    if (!db_) return false;
    Stmt q(db_, "SELECT 1 FROM chapters WHERE source = ?1 AND book = ?2 AND format = ?3 LIMIT 1");
    if (q.rc != SQLITE_OK) return false;
    q.Int(1, static_cast<int>(source));
    q.Blob(2, book);
    q.Int(3, format_);
    return sqlite3_step(q.s) == SQLITE_ROW;
}

bool Reader::Find(Source source, std::string_view address, Text& record) {
    Shelf& s = S();
    if (!s.open) return false;
    {
        std::lock_guard lock(s.lock);
        if (const Waiting* w = NotYetCommitted(s, Key(source, address))) {
            if (w->format != format_) return false;
            record = w->record;
            return true;
        }
    }
    if (!find_) return false;
    sqlite3_reset(find_);
    sqlite3_bind_int(find_, 1, static_cast<int>(source));
    sqlite3_bind_blob(find_, 2, address.data(), static_cast<int>(address.size()), SQLITE_STATIC);
    sqlite3_bind_int(find_, 3, format_);
    const int rc = sqlite3_step(find_);
    if (rc == SQLITE_ROW) {
        const void* p = sqlite3_column_blob(find_, 0);
        record.assign(p ? static_cast<const char*>(p) : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(find_, 0)));
        sqlite3_reset(find_);
        return true;
    }
    if (rc != SQLITE_DONE && IsBroken(rc)) {
        std::lock_guard lock(s.lock);
        TurnOffLocked(ErrorOf(rc, s.path), true);
    }
    sqlite3_reset(find_);
    return false;
}

bool Reader::Has(Source source, std::string_view address) {
    Shelf& s = S();
    if (!s.open) return false;
    {
        std::lock_guard lock(s.lock);
        if (const Waiting* w = NotYetCommitted(s, Key(source, address))) return w->format == format_;
    }
    if (!db_) return false;
    Stmt q(db_, "SELECT 1 FROM chapters WHERE source = ?1 AND address = ?2 AND format = ?3");
    if (q.rc != SQLITE_OK) return false;
    q.Int(1, static_cast<int>(source));
    q.Blob(2, address);
    q.Int(3, format_);
    return sqlite3_step(q.s) == SQLITE_ROW;
}

}  // namespace store
