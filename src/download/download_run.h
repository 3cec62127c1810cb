#pragma once
// What one download's threads share: a snapshot of the plan taken when the download starts,
// and the bookkeeping that keeps two downloads apart.
//
// Each download gets a number. Workers and progress steps carry the snapshot of their own
// download and write (PartTexts, ChaptersDone, the progress display, the failure list) only
// while that number is current, so a stopped download that is still finishing its chapter never
// reaches the next one. The number changes under both State().partsLock and the progress lock.

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/runtime.h"
#include "net/http.h"
#include "store/chapter_store.h"

namespace dl {

enum class Source { A, B };

class ShareBoard;

struct Job {
    int number = 0;
    Source source = Source::A;
    int total = 0;                 // chapters of the novel
    std::array<int, 3> shares{};   // chapters of workers 1, 2 and 3
    int slot = 0;                  // result slot being downloaded
    Text base;                     // A: the site's base address; B: the table of contents' address
    Text key;                      // A: the novel's key
    std::vector<Text> links;       // B: the entries of the table of contents
    std::shared_ptr<ShareBoard> board;  // who takes which chapter; made by BeginDownload
};

// Makes `job` the current download: gives it the next number, counts from 0, empties the three
// worker texts and the failure list, and sets up its share board. Window's thread.
void BeginDownload(const std::shared_ptr<Job>& job);
std::shared_ptr<const Job> CurrentJob();
bool IsCurrent(const Job& job);
// The download goes on: it is current, not stopped by the user and no shutdown is under way.
bool StillRunning(const Job& job);

// When the answer in `args` asks us to slow down (429, 503), pauses the host of `url` for as long
// as its Retry-After asks (within the cap), else for the growing back-off of the `throttled`th
// such answer, counts the answer in `throttled` and returns true. `grewToMs` is the pause when
// this answer lengthened the host's pause, 0 when an earlier one reaches further already.
bool TakeSlowDown(const Text& url, const HttpArgs& args, int& throttled, long long& grewToMs);
// How long one page may wait for its host in all before it counts as failed.
long long ThrottleWaitCapMs();
// The tip label's text while a site has asked us to pause for `ms`.
Text ThrottleText(long long ms);

// Fetches a chapter page, trying a page that comes back empty or without the chapter-text
// markers up to two more times, after the retry pauses; gives up early when the download stops.
// A page the site says does not exist (404, 410) fails at once. When the site asks us to slow
// down (429, 503), every worker fetching from that host waits (Retry-After, else a growing
// back-off) and the page is asked for again; a chapter that has waited too long in all fails.
// A stop aborts the transfer in hand. `ok` tells whether the markers were found in the end.
Text FetchChapter(const Job& job, const Text& url, bool fromUtf8, std::string_view textStart,
                  std::string_view textEnd, bool& ok);

// Appends one chapter record to worker k's text and, while the download goes on, records a
// failed chapter and queues one progress step. A failed chapter of a stopped download is not
// appended; a chapter that would take the texts past their bound stops the download instead.
// `order` is the chapter's place in the saved novel, used to list failures in reading order.
// False when the worker must end.
bool DeliverChapter(const std::shared_ptr<const Job>& job, int k, const Text& record, bool ok,
                    int order, const Text& failedTitle);

// The progress step for one counted chapter of `job`.
void ProgressStepFor(const Job& job);
// The same with ProgressLock() held by the caller.
void ApplyStepLocked(const Job& job);
// Applies one progress step of `job` at once when no other step is waiting or being applied,
// else hands it to the thread that applies the steps in turn; never waits for either.
void QueueProgressStep(std::shared_ptr<const Job> job);

// The whole progress step runs under this lock, so overlapping steps never lose a widening of
// the bar; it also guards the failure list and the current job.
std::mutex& ProgressLock();
struct FailedChapter {
    int order;
    Text title;
};
std::vector<FailedChapter>& FailedChapters();  // hold ProgressLock()

// One worker's side of the chapter store. Records are keyed by the page's full address and
// filed under the book: source A's key, source B's table-of-contents address.
class StoredChapters {
public:
    explicit StoredChapters(const Job& job);
    // The stored record of the page at `url` when it begins with `head` (source B's title from
    // the table of contents, which the site may have renamed since).
    bool Take(const Text& url, std::string_view head, Text& record);
    // Stores the chapter when `keep`: its text markers were found (a failed page is fetched
    // again next time) and it is not the newest.
    void Keep(const Text& url, Text record, bool keep);
    // Whether the store holds a record of the page at `url`.
    bool Holds(const Text& url);

private:
    const Job& job_;
    store::Reader reader_;
    bool any_;  // the store held records of the book when the worker started
};

// One chapter readied for its place: what DeliverChapter and StoredChapters::Keep take.
struct ChapterDone {
    Text url;
    Text record;
    bool ok = false;
    int order = 0;      // its place in the saved novel
    Text failedTitle;   // its line in the failure list
    bool keep = false;  // worth storing: fetched whole, and not the newest
};

// Who takes which chapter of a download. Each worker takes its own share from the front. A
// worker whose share is done takes chapters from the back of the share with the most left,
// readies them and leaves them for that share's worker, which hands them over in their place. The
// texts, the count and the failures are as if each worker had fetched its whole share, but a
// worker on a slower run of pages no longer holds the end of the download up alone, and there are
// never more than three requests at a time. Every chapter is taken once. Chapters are numbered
// 1..share within each share.
class ShareBoard {
public:
    static constexpr std::size_t kMaxLeftBytes = 64u << 20;
    explicit ShareBoard(const std::array<int, 3>& shares);
    // Worker k takes chapter i of its share, and any before it; false when a helper has it.
    bool TakeOwn(int k, int i);
    // For a helper: the last chapter nobody has taken of the share with the most left. False
    // also while the chapters left here hold kMaxLeftBytes or more: they wait until their own
    // worker reaches them, at the end of its share, and a helper stops rather than hold more.
    bool TakeForOther(int& k, int& i);
    void Leave(int k, int i, ChapterDone done);
    // Waits for chapter i of worker k from its helper; false when the download stops first.
    bool Collect(const Job& job, int k, int i, ChapterDone& done);

private:
    std::mutex mutex_;
    std::condition_variable left_;
    std::array<int, 3> next_{1, 1, 1};  // each share's first chapter its worker has not taken
    std::array<int, 3> end_{};          // each share's last chapter no helper has taken
    std::map<std::pair<int, int>, ChapterDone> done_;  // left by helpers, not yet collected
    std::size_t leftBytes_ = 0;                        // the records in done_
};

// Runs worker k: its own share, then chapters of the other shares while any are left.
// `ready(share, i, own)` readies chapter i of a share; `own` says the share is the worker's own,
// so it may take the next chapter (ShareBoard::TakeOwn) and send it off early. Each chapter is
// handed over by its own share's worker, in order.
using ReadyChapter = std::function<ChapterDone(int k, int i, bool mayAhead)>;
void RunShares(const std::shared_ptr<const Job>& job, int k, StoredChapters& stored,
               const ReadyChapter& ready);

// Sends the worker's next page off (HttpSendAhead) before the chapter in hand is cleaned and
// handed over, so the site answers meanwhile; FetchChapter of that page then takes the answer
// up. Still one request at a time per worker, and only after an answer that was no request to
// slow down. Nothing is sent once the download has stopped, for a page the store holds, or while
// the site has asked us to wait.
void SendNextAhead(const Job& job, StoredChapters& stored, const Text& url);

void RunSourceAWorker(const std::shared_ptr<const Job>& job, int k);
void RunSourceBWorker(const std::shared_ptr<const Job>& job, int k);

// Chapters before worker k's share.
int ShareStart(const Job& job, int k);

// Cleans a chapter text as cut from its page: "</div>" goes, then the blanks (RemoveBlanks),
// full-width blanks and "&nbsp;"; each `paragraph` mark becomes two full-width blanks and a line
// break. The full-width blanks go before the breaks bring in their own.
Text CleanChapter(Text text, std::string_view paragraph);

// The way the workers make a chapter record (title, line break, cleaned text). Raise it whenever
// the cleaning (CleanChapter, RemoveBlanks, a worker's own steps) changes what a page gives: the
// chapter store then ignores the older records, and those chapters are fetched again.
// 2: one blank kept between Latin words.
constexpr int kChapterRecordFormat = 2;

}  // namespace dl
