#include "download/download_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "download/messages.h"
#include "net/charset.h"
#include "net/host_pause.h"
#include "net/http.h"

namespace dl {
namespace {

std::mutex gProgressLock;
// Written under both State().partsLock and gProgressLock; read anywhere.
std::atomic<int> gCurrentNumber{0};
int gLastNumber = 0;                      // window's thread only
std::shared_ptr<const Job> gCurrentJob;   // under gProgressLock
std::vector<FailedChapter> gFailed;       // under gProgressLock

std::atomic<int> gFirstPauseMs{500};
std::atomic<int> gSecondPauseMs{1000};

std::atomic<int> gBackoffBaseMs{2000};
std::atomic<int> gRetryAfterCapMs{120000};
std::atomic<int> gChapterWaitCapMs{300000};
constexpr int kBackoffSteps = 4;  // 2, 4, 8, 16, 32 s, then 32 s again

std::atomic<long long> gTextLimitBytes{1LL << 30};

// The wait after the `n`th answer asking us to slow down (n from 0) without Retry-After.
long long BackoffMs(int n) {
    const long long base = static_cast<long long>(gBackoffBaseMs.load()) << std::min(n, kBackoffSteps);
    return base + rt::RandomNumber(0, static_cast<int>(std::min<long long>(base / 4, 1 << 30)));
}

// Tells the user why the download has paused.
void ShowThrottle(const Job& job, long long ms) {
    std::lock_guard lock(gProgressLock);
    if (!StillRunning(job)) return;
    ui::SetText(ui::提示_标签, ThrottleText(ms));
    ui::SetVisible(ui::提示_标签, true);
}

// Ends the download the way the stop button does, and says why; the texts stay.
void StopTooLarge(const Job& job) {
    const Texts& m = Msg();
    std::lock_guard lock(gProgressLock);
    if (!StillRunning(job)) return;
    ui::SetText(ui::搜索_超级按钮, m.searchCaption);
    ui::SetText(ui::下载_超级按钮, m.downloadCaption);
    ui::SetVisible(ui::下载_图片框, false);
    ui::SetVisible(ui::下载_标签, false);
    ui::SetText(ui::提示_标签, m.tooLarge);
    ui::SetVisible(ui::提示_标签, true);
}

// Sleeps in short slices so that a stop or a newer download ends the wait promptly.
bool PauseWhileRunning(const Job& job, int ms) {
    constexpr int kSliceMs = 20;
    while (ms > 0) {
        if (!StillRunning(job)) return false;
        const int slice = std::min(ms, kSliceMs);
        if (!rt::SleepMs(slice)) return false;
        ms -= slice;
    }
    return StillRunning(job);
}

// Room for worker k's whole text, guessed from its first chapter with a quarter to spare, so the
// text does not move (and is not copied) each time it doubles: near the bound a move would hold
// hundreds of megabytes twice. The three texts together stay within the bound, so each gets at
// most a third of it: on Linux room never written to takes address space only, but Windows
// commits it, and three bounds' worth could fail on a machine with little memory.
std::size_t PartBytesGuess(const Job& job, int k, std::size_t firstChapter) {
    const auto chapters = static_cast<std::size_t>(std::max(job.shares[k - 1], 1));
    const auto bound = static_cast<std::size_t>(gTextLimitBytes.load());
    return std::min(bound / 3 + 1, firstChapter / 4 * 5 * chapters);
}

bool HasMarkers(std::string_view page, std::string_view start, std::string_view end) {
    const int at = rt::Find(page, start);
    if (at < 1) return false;
    return rt::Find(page, end, at + static_cast<int>(start.size())) >= 1;
}

}  // namespace

std::mutex& ProgressLock() { return gProgressLock; }
std::vector<FailedChapter>& FailedChapters() { return gFailed; }

void BeginDownload(const std::shared_ptr<Job>& job) {
    ProgramState& s = State();
    std::scoped_lock lock(s.partsLock, gProgressLock);
    job->number = ++gLastNumber;
    gCurrentNumber = job->number;
    gCurrentJob = job;
    gFailed.clear();
    s.ChaptersDone = 0;
    for (int k = 1; k <= 3; ++k) s.PartTexts[k] = Text();
    job->board = std::make_shared<ShareBoard>(job->shares);
}

std::shared_ptr<const Job> CurrentJob() {
    std::lock_guard lock(gProgressLock);
    return gCurrentJob;
}

bool IsCurrent(const Job& job) { return job.number == gCurrentNumber.load(); }

bool StillRunning(const Job& job) {
    return IsCurrent(job) && !rt::StopRequested() &&
           ui::GetText(ui::搜索_超级按钮) == Msg().stopCaption;
}

int ShareStart(const Job& job, int k) {
    int start = 0;
    for (int i = 1; i < k; ++i) start += job.shares[i - 1];
    return start;
}

bool TakeSlowDown(const Text& url, const HttpArgs& args, int& throttled, long long& grewToMs) {
    grewToMs = 0;
    if (args.Status != 429 && args.Status != 503) return false;
    const long long asked =
        HttpRetryAfterSeconds(args.ResponseHeaders, static_cast<long long>(std::time(nullptr)));
    // Even "Retry-After: 0" pauses a little, or a site that keeps saying so would be asked
    // without end.
    const long long ms = asked >= 0 ? std::min(std::max(asked * 1000, gBackoffBaseMs.load() / 2LL),
                                               static_cast<long long>(gRetryAfterCapMs.load()))
                                    : BackoffMs(throttled);
    ++throttled;
    if (PauseHost(url, ms)) grewToMs = ms;
    return true;
}

long long ThrottleWaitCapMs() { return gChapterWaitCapMs.load(); }

Text ThrottleText(long long ms) {
    const Texts& m = Msg();
    const int seconds = static_cast<int>(std::min<long long>((ms + 999) / 1000, 1 << 30));
    return m.throttleHead + rt::NumToText(seconds) + m.throttleTail;
}

Text FetchChapter(const Job& job, const Text& url, bool fromUtf8, std::string_view textStart,
                  std::string_view textEnd, bool& ok) {
    ok = false;
    const int pauses[2] = {gFirstPauseMs.load(), gSecondPauseMs.load()};
    long long waitedMs = 0;  // paused for the host on this chapter
    int throttled = 0;       // answers asking us to slow down
    for (int attempt = 0;;) {
        HttpArgs args;
        // A stop, a newer download or shutdown abandons the transfer, or the wait for the host,
        // at once.
        args.Abort = [&job] { return !StillRunning(job); };
        args.HostWaitLimitMs = std::max(0LL, ThrottleWaitCapMs() - waitedMs);
        Text page = rt::BytesToText(HttpRequest(url, args));
        waitedMs += args.HostWaitedMs;
        if (args.Error == HttpError::HostPaused) return {};
        long long pausedMs = 0;
        if (TakeSlowDown(url, args, throttled, pausedMs)) {
            if (pausedMs > 0) ShowThrottle(job, pausedMs);
            continue;
        }
        // The site says the page does not exist: asking again would not change that.
        if (args.Status == 404 || args.Status == 410) return {};
        if (fromUtf8) Utf8ToAnsiInPlace(page);
        ok = HasMarkers(page, textStart, textEnd);
        if (ok || attempt == 2 || !PauseWhileRunning(job, pauses[attempt])) return page;
        ++attempt;
    }
}

namespace {
store::Source StoreSource(const Job& job) {
    return job.source == Source::A ? store::Source::A : store::Source::B;
}
const Text& StoreBook(const Job& job) { return job.source == Source::A ? job.key : job.base; }
}  // namespace

StoredChapters::StoredChapters(const Job& job)
    : job_(job),
      reader_(kChapterRecordFormat),
      any_(reader_.HasBook(StoreSource(job), StoreBook(job))) {}

bool StoredChapters::Take(const Text& url, std::string_view head, Text& record) {
    return any_ && reader_.Find(StoreSource(job_), url, record) && record.starts_with(head);
}

void StoredChapters::Keep(const Text& url, Text record, bool keep) {
    if (keep)
        store::Put(StoreSource(job_), StoreBook(job_), url, std::move(record), kChapterRecordFormat);
}

bool StoredChapters::Holds(const Text& url) {
    return any_ && reader_.Has(StoreSource(job_), url);
}

void SendNextAhead(const Job& job, StoredChapters& stored, const Text& url) {
    if (!StillRunning(job) || stored.Holds(url)) return;
    HttpSendAhead(url);
}

ShareBoard::ShareBoard(const std::array<int, 3>& shares) : end_(shares) {}

bool ShareBoard::TakeOwn(int k, int i) {
    std::lock_guard lock(mutex_);
    if (i > end_[k - 1]) return false;
    next_[k - 1] = std::max(next_[k - 1], i + 1);
    return true;
}

bool ShareBoard::TakeForOther(int& k, int& i) {
    std::lock_guard lock(mutex_);
    if (leftBytes_ >= kMaxLeftBytes) return false;
    int most = 0;
    for (int j = 1; j <= 3; ++j) {
        const int left = end_[j - 1] - next_[j - 1] + 1;
        if (left > most) {
            most = left;
            k = j;
        }
    }
    if (most == 0) return false;
    i = end_[k - 1]--;
    return true;
}

void ShareBoard::Leave(int k, int i, ChapterDone done) {
    {
        std::lock_guard lock(mutex_);
        leftBytes_ += done.record.size();
        done_.insert_or_assign({k, i}, std::move(done));
    }
    left_.notify_all();
}

bool ShareBoard::Collect(const Job& job, int k, int i, ChapterDone& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto it = done_.find({k, i}); it != done_.end()) {
            done = std::move(it->second);
            leftBytes_ -= done.record.size();
            done_.erase(it);
            return true;
        }
        // A helper always leaves what it took, but a stop may end it first.
        if (!StillRunning(job)) return false;
        left_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void RunShares(const std::shared_ptr<const Job>& job, int k, StoredChapters& stored,
               const ReadyChapter& ready) {
    ShareBoard& board = *job->board;
    for (int i = 1; i <= job->shares[k - 1]; ++i) {
        ChapterDone done;
        if (board.TakeOwn(k, i)) {
            done = ready(k, i, true);
        } else if (!board.Collect(*job, k, i, done)) {
            return;
        }
        const bool goOn =
            DeliverChapter(job, k, done.record, done.ok, done.order, done.failedTitle);
        stored.Keep(done.url, std::move(done.record), done.keep);
        if (!goOn) return;
    }
    // The own share is done: ready the others' chapters while any are left.
    int share = 0, i = 0;
    while (StillRunning(*job) && board.TakeForOther(share, i))
        board.Leave(share, i, ready(share, i, false));
}

bool DeliverChapter(const std::shared_ptr<const Job>& job, int k, const Text& record, bool ok,
                    int order, const Text& failedTitle) {
    // A chapter that failed because the download stopped (its transfer or its wait was cut
    // short) holds nothing: it would only leave a gap in the texts that stay.
    if (!ok && !StillRunning(*job)) return false;
    bool tooLarge = false;
    {
        ProgramState& s = State();
        std::lock_guard lock(s.partsLock);
        if (!IsCurrent(*job)) return false;
        const long long size = static_cast<long long>(s.PartTexts[1].size() + s.PartTexts[2].size() +
                                                      s.PartTexts[3].size() + record.size());
        tooLarge = size > gTextLimitBytes.load();
        Text& part = s.PartTexts[k];
        if (!tooLarge && part.empty()) part.reserve(PartBytesGuess(*job, k, record.size()));
        if (!tooLarge) part += record;
    }
    if (tooLarge) {
        StopTooLarge(*job);
        return false;
    }
    if (!StillRunning(*job)) return false;
    if (!ok) {
        std::lock_guard lock(gProgressLock);
        if (IsCurrent(*job)) gFailed.push_back({order, failedTitle});
    }
    QueueProgressStep(job);
    return true;
}

}  // namespace dl

void SetChapterRetryPausesMs(int first, int second) {
    dl::gFirstPauseMs = std::max(0, first);
    dl::gSecondPauseMs = std::max(0, second);
}

void SetThrottleTimesMs(int backoffBaseMs, int retryAfterCapMs, int chapterWaitCapMs) {
    dl::gBackoffBaseMs = std::max(0, backoffBaseMs);
    dl::gRetryAfterCapMs = std::max(0, retryAfterCapMs);
    dl::gChapterWaitCapMs = std::max(0, chapterWaitCapMs);
}

void SetDownloadTextLimitBytes(long long bytes) { dl::gTextLimitBytes = std::max(0LL, bytes); }
