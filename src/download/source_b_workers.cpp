#include "app/state.h"
#include "download/download.h"
#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"

namespace dl {

// Source B lists its newest chapter first, so the shares walk the table of contents backwards:
// worker 1's share is the last entries, and the joined texts run from the last entry to the first.
void RunSourceBWorker(const std::shared_ptr<const Job>& job, int k) {
    const Texts& m = Msg();
    const int total = static_cast<int>(job->links.size());
    StoredChapters stored(*job);
    // An entry's address and title, as the table of contents gives them.
    const auto pieces = [&](int entry) { return rt::Split(job->links[entry - 1], m.linkSplit); };
    const auto urlOf = [&](const std::vector<Text>& p) {
        return job->base + (p.empty() ? Text() : p[0]);
    };
    RunShares(job, k, stored, [&](int share, int i, bool own) {
        const int entry = total - ShareStart(*job, share) - i + 1;
        const std::vector<Text> entryPieces = pieces(entry);
        const Text title = entryPieces.size() > 1 ? entryPieces[1] : Text();
        ChapterDone done;
        done.url = urlOf(entryPieces);
        done.order = total - entry + 1;
        // Sites post a placeholder as the newest chapter first: it is always fetched, never
        // stored. The site lists it first; the last entry is treated alike, in case a list
        // comes in the other order.
        const bool newest = entry == 1 || entry == total;
        if (!newest && stored.Take(done.url, title + m.lineBreak, done.record)) {
            done.ok = true;
            return done;
        }
        Text page = FetchChapter(*job, done.url, false, m.bTextStart, m.bTextEnd, done.ok);
        if (done.ok && own && i < job->shares[share - 1] && job->board->TakeOwn(share, i + 1))
            SendNextAhead(*job, stored, urlOf(pieces(entry - 1)));

        Text text = CleanChapter(CutBetween(std::move(page), m.bTextStart, m.bTextEnd), m.bParagraph);
        // The site hides a line of its own between doubled <em> tags; drop every copy of it.
        const Text marked = m.emOpen + TextBetween(text, m.emOpen, m.emClose) + m.emClose;
        text = ReplaceMany(text, {{marked, {}}});

        done.failedTitle =
            title.empty() ? m.entryTitleHead + rt::NumToText(entry) + m.entryTitleTail : title;
        done.record = title + m.lineBreak + text;
        done.keep = done.ok && !newest;
        return done;
    });
}

}  // namespace dl

namespace {
void RunCurrentB(int k) {
    auto job = dl::CurrentJob();
    if (job && job->source == dl::Source::B) dl::RunSourceBWorker(job, k);
}
}  // namespace

void SourceBWorker1() { RunCurrentB(1); }
void SourceBWorker2() { RunCurrentB(2); }
void SourceBWorker3() { RunCurrentB(3); }
