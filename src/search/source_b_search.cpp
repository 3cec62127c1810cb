// Source B answers a search either with the page of one book, when the title leads straight to
// it, or with a list whose first two books (or its only one) fill slots 1 and 2. Its pages are
// GBK already.

#include <vector>

#include "app/state.h"
#include "net/charset.h"
#include "net/extract.h"
#include "search/messages.h"
#include "search/search.h"
#include "search/search_shared.h"
#include "search/source_run.h"
#include "search/sources.h"

namespace srch {
namespace {

SlotFields CutSourceBBook(const Text& page) {
    const SearchTexts& t = T();
    SlotFields f;
    f.name = TextBetween(page, t.bNameStart, t.bNameEnd);
    f.author = TextBetween(page, t.bAuthorStart, t.bAuthorEnd);
    f.latest = TextBetween(page, t.bLatestStart, t.bLatestEnd);
    f.link = TextBetween(page, t.bLinkStart, t.bLinkEnd);
    f.intro = CleanIntroAB(TextBetween(page, t.bIntroStart, t.bIntroEnd));
    return f;
}

}  // namespace

void RunSourceBSearch(int n) {
    const SearchTexts& t = T();
    const Text title = ui::GetText(ui::搜索_编辑框);
    SourceRun run(n, 'B', SourceBBase());
    const Text& base = run.Base();

    Text page;
    if (!run.Fetch(base + t.bSearchPath + PercentEncode(title), false, page)) return;

    const Text block = ReplaceMany(TextBetween(page, t.bListStart, t.bListEnd), {{t.lineBreak, ""}});
    const bool bookPage = rt::Find(page, t.bBookPageSign) > 0;
    const bool list = !block.empty() && block != t.closeDiv;

    if (bookPage) {
        const SlotFields one = CutSourceBBook(page);
        WriteIfCurrent(n, [&] {
            StoreSlot(1, one);
            if (one.Complete()) {
                ui::SetText(ResultButton(1), t.one);
                ShowSearchTip(t.successB);
            } else {
                ShowSearchTip(t.failed);
            }
        });
        return;
    }
    if (!list) {
        WriteIfCurrent(n, [&] { ShowSearchTip(t.failed); });
        return;
    }

    std::vector<Text> paths;
    AllBetween(page, t.bPathStart, t.bPathEnd, paths);
    if (paths.empty()) {
        WriteIfCurrent(n, [&] { ShowSearchTip(t.failed); });
        return;
    }
    // A list of one book fills slot 1 as the first of a longer list would; slot 2 is left as
    // it was, its button without caption.
    const int count = paths.size() < 2 ? 1 : 2;
    SlotFields books[2];
    for (int i = 0; i < count; ++i) {
        Text book;
        if (!run.Fetch(base + paths[i], false, book)) return;
        books[i] = CutSourceBBook(book);
    }
    WriteIfCurrent(n, [&] {
        StoreSlot(1, books[0]);
        if (count == 2) StoreSlot(2, books[1]);
        if (!books[0].Complete()) {
            ShowSearchTip(t.failed);
            return;
        }
        ui::SetText(ResultButton(1), t.one);
        if (count == 2 && books[1].Complete()) ui::SetText(ResultButton(2), t.two);
        ShowSearchTip(t.successB);
    });
}

}  // namespace srch

void SourceBSearch() { srch::RunSourceBSearch(srch::CurrentSearch()); }
