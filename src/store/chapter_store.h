#pragma once
// The chapter store: every chapter page a download fetched whole, kept on disk (SQLite) so that
// a stopped, crashed or repeated download fetches only what it does not have yet.
//
// Records are put by the chapter workers without waiting: a writer thread, started while records
// wait and ending when none do, commits them in batches about every 100 ms. Each Reader (one per
// chapter worker) has a connection of its own, and finds records that are still waiting to be
// committed too. A store that cannot be used turns itself off with one warning on standard error;
// downloads then go on exactly as without it. A store that may be read but not written says so
// once and stays open for reading: its chapters are used, new ones are not kept.
//
// The program opens its store on a thread of its own once the window is shown, and closes it with
// a deadline: a record not yet committed is only a page that is fetched again next time.

#include <functional>
#include <string>
#include <string_view>

#include "app/runtime.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

constexpr long long kDefaultMaxBytes = 2048LL * 1024 * 1024;
constexpr const char* kFileName = "chapters.sqlite3";

enum class Source : int { A = 1, B = 2 };

// The folder the environment names: $SORVANE_CACHE_DIR, else $XDG_CACHE_HOME/sorvane, else
// $HOME/.cache/sorvane; empty when SORVANE_CACHE=off or no folder can be named.
std::string FolderFromEnvironment();
// SORVANE_CACHE_MAX_MB in bytes, else kDefaultMaxBytes.
long long MaxBytesFromEnvironment();

// Opens folder/chapters.sqlite3, making the folder and the file where needed, and drops the
// books downloaded least recently while the records take more than `maxBytes`. False, after one
// warning on standard error, when the store cannot be used; a file that is not a database is
// renamed aside to chapters.sqlite3.corrupt-<time> first, so the next start makes a fresh one.
// A file that may only be read is opened for reading, with its own warning, and kept whole.
bool Open(const std::string& folder, long long maxBytes = kDefaultMaxBytes);
// Open() with the environment's folder and size; true without a warning when the store is off.
bool OpenFromEnvironment();
// OpenFromEnvironment() on a thread of its own, so that a large or damaged store never holds up
// the caller. Until the store is open, Readers find nothing and Puts are dropped: a download
// started meanwhile fetches every chapter, and keeps those it fetches once the store is open.
// A program stop (rt::RequestStop) cuts the opening short.
void OpenFromEnvironmentLater();
// Commits waiting records for at most `timeoutMs` (negative: every one), then closes. What is
// not committed by then is dropped, between two transactions, so the file stays whole. Puts
// after this are dropped. False when the writer could not be stopped in time (stuck in the file
// system): its connection is then left open under it, and the process must not wait for it.
bool Close(int timeoutMs = -1);
bool IsOpen();
// Waits until every record put so far is committed (or dropped) and the writer has ended;
// false at the deadline.
bool Flush(int timeoutMs);
// The database file of the open store (empty when closed).
std::string DatabasePath();
// Test seam: runs on the opening thread as Open() begins (empty: off).
void SetOpeningHookForTests(std::function<void()> hook);
// Test seam: a slow disk, on which writing each record takes `msPerRecord` longer (0: off).
void SetSlowDiskForTests(int msPerRecord);

// Keeps `record`, the chapter as the worker appends it, under the page's full address. `format`
// names the way the record was made: a reader finds only records of its own format. Returns at
// once; does nothing when the store is closed, nor while the records still to be written hold
// 64 MB (that chapter is fetched again next time).
void Put(Source source, std::string_view book, std::string_view address, std::string record,
         int format);

// One thread's look-ups of records in one format. Made on the thread that uses it; does nothing
// while the store is closed.
class Reader {
  public:
    explicit Reader(int format);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Whether the store holds any record of this book; a download of a book it does not hold
    // need not look up its pages one by one.
    bool HasBook(Source source, std::string_view book);
    // The stored record of the page at `address`.
    bool Find(Source source, std::string_view address, Text& record);
    // Whether the store holds a record of the page at `address`, without reading it.
    bool Has(Source source, std::string_view address);

  private:
    int format_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
};

}  // namespace store
