#include "app/state.h"
#include "download/download.h"
#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"

namespace dl {

// Source A numbers its chapter pages 1..N; worker k's share is a consecutive run of them, so the
// three texts joined in worker order hold the novel from its first page to its last.
void RunSourceAWorker(const std::shared_ptr<const Job>& job, int k) {
    const Texts& m = Msg();
    StoredChapters stored(*job);
    const auto pageUrl = [&job](int pageNo) {
        return job->base + "/" + job->key + "/read_" + rt::NumToText(pageNo) + ".html";
    };
    RunShares(job, k, stored, [&](int share, int i, bool own) {
        const int pageNo = ShareStart(*job, share) + i;
        ChapterDone done;
        done.url = pageUrl(pageNo);
        done.order = pageNo;
        // Sites post a placeholder on the last page first: it is always fetched, never stored.
        const bool newest = pageNo == job->total;
        if (!newest && stored.Take(done.url, {}, done.record)) {
            done.ok = true;
            return done;
        }
        Text page = FetchChapter(*job, done.url, true, m.aTextStart, m.aTextEnd, done.ok);
        if (done.ok && own && i < job->shares[share - 1] && job->board->TakeOwn(share, i + 1))
            SendNextAhead(*job, stored, pageUrl(pageNo + 1));

        const Text titleBlock = TextBetween(page, m.aTitleBlockStart, m.aTitleBlockEnd);
        const Text title = TextBetween(titleBlock, m.aTitleStart, m.aTitleEnd);
        const Text text =
            CleanChapter(CutBetween(std::move(page), m.aTextStart, m.aTextEnd), m.aParagraph);
        done.failedTitle =
            title.empty() ? m.pageTitleHead + rt::NumToText(pageNo) + m.pageTitleTail : title;
        done.record = title + m.lineBreak + text;
        done.keep = done.ok && !newest;
        return done;
    });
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
