#include "app/state.h"
#include "download/download.h"
#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"

namespace dl {

// Source A numbers its chapter pages 1..N; worker k fetches a consecutive run of them, so the
// three texts joined in worker order hold the novel from its first page to its last.
void RunSourceAWorker(const std::shared_ptr<const Job>& job, int k) {
    const Texts& m = Msg();
    const int first = ShareStart(*job, k);
    const int count = job->shares[k - 1];
    StoredChapters stored(*job);
    const auto pageUrl = [&job](int pageNo) {
        return job->base + "/" + job->key + "/read_" + rt::NumToText(pageNo) + ".html";
    };
    for (int i = 1; i <= count; ++i) {
        const int pageNo = first + i;
        const Text url = pageUrl(pageNo);
        // Sites post a placeholder on the last page first: it is always fetched, never stored.
        const bool newest = pageNo == job->total;
        if (Text record; !newest && stored.Take(url, {}, record)) {
            if (!DeliverChapter(job, k, record, true, pageNo, {})) return;
            continue;
        }
        bool ok = false;
        const Text page = FetchChapter(*job, url, true, m.aTextStart, m.aTextEnd, ok);
        if (ok && i < count) SendNextAhead(*job, stored, pageUrl(pageNo + 1));

        const Text titleBlock = TextBetween(page, m.aTitleBlockStart, m.aTitleBlockEnd);
        const Text title = TextBetween(titleBlock, m.aTitleStart, m.aTitleEnd);
        const Text text = CleanChapter(ViewBetween(page, m.aTextStart, m.aTextEnd), m.aParagraph);
        const Text shownTitle =
            title.empty() ? m.pageTitleHead + rt::NumToText(pageNo) + m.pageTitleTail : title;
        Text record = title + m.lineBreak + text;
        const bool goOn = DeliverChapter(job, k, record, ok, pageNo, shownTitle);
        stored.Keep(url, std::move(record), ok && !newest);
        if (!goOn) return;
    }
}

}  // namespace dl

namespace {
void RunCurrentA(int k) {
    auto job = dl::CurrentJob();
    if (job && job->source == dl::Source::A) dl::RunSourceAWorker(job, k);
}
}  // namespace

void SourceAWorker1() { RunCurrentA(1); }
void SourceAWorker2() { RunCurrentA(2); }
void SourceAWorker3() { RunCurrentA(3); }
