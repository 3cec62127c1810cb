#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"
#include "net/http.h"
#include "search/search_shared.h"
#include "search/sources.h"

namespace {

// The newest accepted press of the download button. A table of contents still on its way when
// a newer press comes is abandoned: only the newest download starts.
std::atomic<int> gNewestPress{0};
std::atomic<int> gTocFetches{0};  // running table-of-contents fetches
// Keeps the command apart from the end of a table-of-contents fetch that runs without a window
// (tests), where that end runs on the fetching thread instead of the window's.
std::mutex gCommandLock;

void ShowTip(const Text& message) {
    ui::SetText(ui::提示_标签, message);
    ui::SetVisible(ui::提示_标签, true);
}

// Splits the chapters, makes the download current, shows the progress display and starts the
// three workers. The caption reads "停止" before any worker starts, so even a worker that
// finishes its first chapter at once sees a running download.
void StartDownload(const std::shared_ptr<dl::Job>& job) {
    ProgramState& s = State();
    const int n = job->total;
    s.DownloadPlan[2] = rt::Floor(n / 3.0);
    s.DownloadPlan[3] = s.DownloadPlan[2];
    s.DownloadPlan[4] = n - s.DownloadPlan[2] - s.DownloadPlan[3];
    s.DownloadPlan[5] = job->slot;
    job->shares = {s.DownloadPlan[2], s.DownloadPlan[3], s.DownloadPlan[4]};

    dl::BeginDownload(job);
    srch::QuietEarlierSearches();

    ui::SetText(ui::下载_超级按钮, Text());
    ui::SetWidth(ui::下载_图片框, 0);
    ui::SetVisible(ui::下载_图片框, true);
    ui::SetText(ui::下载_标签, Text());
    ui::SetVisible(ui::下载_标签, true);
    ui::SetText(ui::搜索_超级按钮, dl::Msg().stopCaption);

    std::shared_ptr<const dl::Job> shared = job;
    for (int k = 1; k <= 3; ++k) {
        if (job->source == dl::Source::A)
            rt::StartThread([shared, k] { dl::RunSourceAWorker(shared, k); });
        else
            rt::StartThread([shared, k] { dl::RunSourceBWorker(shared, k); });
    }
}

// The table of contents has arrived: start the download, unless a newer press or the program's
// end came first. Window's thread.
void FinishSourceB(int slot, int press, const Text& tocAddress, Text toc, std::vector<Text> links) {
    // A save that began meanwhile is joining the finished download's texts, which a new download
    // would empty under it.
    if (press != gNewestPress.load() || rt::StopRequested() || State().SaveRunning.load()) return;
    ProgramState& s = State();
    s.TocPage = std::move(toc);
    s.ChapterLinks = links;
    const int n = static_cast<int>(links.size());
    s.DownloadPlan[1] = n;
    // A list that long is no novel but a broken or hostile page.
    if (n <= 2 || n > kMaxChapters) {
        ShowTip(dl::Msg().chapterError);
        return;
    }
    auto job = std::make_shared<dl::Job>();
    job->source = dl::Source::B;
    job->total = n;
    job->slot = slot;
    job->base = tocAddress;
    job->links = std::move(links);
    StartDownload(job);
}

// The entries of a table of contents, at most one past the bound: a page listing more is refused
// anyway, and a hostile page's million entries would take memory for nothing.
std::vector<Text> TocLinks(const Text& toc) {
    AllBetweenOptions options;
    options.maxCount = kMaxChapters + 1;
    std::vector<Text> links;
    AllBetween(toc, dl::Msg().tocLinkStart, dl::Msg().tocLinkEnd, links, options);
    return links;
}

// Tells the user that the site of the newest press asked us to pause.
void ShowTocPause(int press, long long ms) {
    if (press == gNewestPress.load() && !rt::StopRequested()) ShowTip(dl::ThrottleText(ms));
}

// Fetches the table of contents for press `press`. A site that asks us to slow down is left alone
// as for a chapter page (`showPause` tells the user) and then asked again. Empty when a newer
// press or shutdown comes first, or when the site keeps us waiting too long in all.
Text FetchTableOfContents(int press, const Text& address,
                          const std::function<void(long long)>& showPause) {
    long long waitedMs = 0;  // paused for the host
    int throttled = 0;       // answers asking us to slow down
    for (;;) {
        HttpArgs args;
        args.Abort = [press] { return press != gNewestPress.load(); };
        args.HostWaitLimitMs = std::max(0LL, dl::ThrottleWaitCapMs() - waitedMs);
        Text toc = rt::BytesToText(HttpRequest(address, args));
        waitedMs += args.HostWaitedMs;
        long long pausedMs = 0;
        if (!dl::TakeSlowDown(address, args, throttled, pausedMs)) return toc;
        if (pausedMs > 0) showPause(pausedMs);
    }
}

// Fetches and parses the table of contents on a thread of its own, so the window never waits on
// the site, then hands the result back to the window's thread.
void DownloadSourceB(int slot, int press) {
    ProgramState& s = State();
    Text tocAddress;
    {
        std::lock_guard lock(s.resultsLock);
        tocAddress = s.ResultLinks[slot];
    }
    struct Fetched {
        Text toc;
        std::vector<Text> links;
    };
    auto fetch = [slot, press, tocAddress] {
        struct Count {
            ~Count() { --gTocFetches; }
        } count;
        auto got = std::make_shared<Fetched>();
        got->toc = FetchTableOfContents(press, tocAddress, [press](long long ms) {
            std::lock_guard lock(gCommandLock);
            ShowTocPause(press, ms);
        });
        if (press != gNewestPress.load() || rt::StopRequested()) return;
        got->links = TocLinks(got->toc);
        rt::RunOnWindowThread([slot, press, tocAddress, got] {
            std::lock_guard lock(gCommandLock);
            FinishSourceB(slot, press, tocAddress, std::move(got->toc), std::move(got->links));
        });
    };
    ++gTocFetches;
    if (!rt::StartThread(fetch)) {
        --gTocFetches;
        // No thread to be had: fetch here rather than not at all. The caller holds the lock.
        Text toc = FetchTableOfContents(press, tocAddress,
                                        [press](long long ms) { ShowTocPause(press, ms); });
        std::vector<Text> links = TocLinks(toc);
        FinishSourceB(slot, press, tocAddress, std::move(toc), std::move(links));
    }
}

void DownloadSourceA(int slot) {
    ProgramState& s = State();
    Text count;
    {
        std::lock_guard lock(s.resultsLock);
        s.SourceAKeys[3] = slot == 5 ? s.SourceAKeys[1] : s.SourceAKeys[2];
        count = s.ResultLinks[slot];
    }
    const int n = rt::ToInt(count);
    s.DownloadPlan[1] = n;
    // A count that large is no novel but a broken or hostile page.
    if (n <= 2 || n > kMaxChapters) {
        ShowTip(dl::Msg().chapterError);
        return;
    }
    auto job = std::make_shared<dl::Job>();
    job->source = dl::Source::A;
    job->total = n;
    job->slot = slot;
    job->base = SourceABase();
    job->key = s.SourceAKeys[3];
    StartDownload(job);
}

// Source C offers each novel as one file: show its address and hand it to the browser.
void DownloadSourceC() {
    ProgramState& s = State();
    Text address;
    {
        std::lock_guard lock(s.resultsLock);
        address = s.ResultLinks[3];
    }
    ui::SetText(ui::小说简介_编辑框, dl::Msg().addressLead + address);
    rt::OpenAddress(address);
}

}  // namespace

bool TableOfContentsPending() { return gTocFetches.load() > 0; }

void DownloadCommand() {
    // The texts being saved stay as they are until the save is over.
    if (State().SaveRunning.load()) return;
    if (ui::GetText(ui::小说名称_编辑框) == dl::Msg().productName) {
        ShowTip(dl::Msg().noResult);
        return;
    }
    const int slot = State().SelectedSlot;
    if (slot < 1 || slot > 5) return;
    std::lock_guard lock(gCommandLock);
    const int press = ++gNewestPress;
    if (slot == 1 || slot == 2)
        DownloadSourceB(slot, press);
    else if (slot == 3)
        DownloadSourceC();
    else
        DownloadSourceA(slot);
}
