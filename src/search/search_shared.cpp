/*
 * Keeps, under State().resultsLock, the search number and the quiet mark that decide which
 * source-search writes reach the window. BeginSearch raises the number and blanks the result
 * captions and boxes; each source then writes through WriteIfCurrent, which drops the write once a
 * newer press has taken over. QuietEarlierSearches moves the quiet mark up to the current number,
 * and ShowSearchTip compares against it.
 */
#include "search/search_shared.h"

#include <mutex>

#include "app/state.h"
#include "net/extract.h"
#include "search/messages.h"

namespace srch {
namespace {

// Guarded by State().resultsLock.
int gSearchNumber = 0;
// Starting at -1 lets every search, the first one (number 1) included, show its tips. After
// QuietEarlierSearches runs while search 3 is current, searches 1 to 3 stay silent and search 4
// may show tips again.
int gQuietThrough = -1;  // searches up to this number write no more messages

}  // namespace

ui::Ctl ResultButton(int n) {
    static constexpr ui::Ctl kButtons[] = {ui::搜索_超级按钮1, ui::搜索_超级按钮2, ui::搜索_超级按钮3,
                                           ui::搜索_超级按钮4, ui::搜索_超级按钮5};
    return kButtons[n - 1];
}

int CurrentSearch() {
    std::lock_guard lock(State().resultsLock);
    return gSearchNumber;
}

int BeginSearch() {
    std::lock_guard lock(State().resultsLock);
    const int n = ++gSearchNumber;
    for (int slot = 1; slot <= 5; ++slot) ui::SetText(ResultButton(slot), Text());
    for (ui::Ctl box : {ui::小说名称_编辑框, ui::小说作者_编辑框, ui::小说最新_编辑框, ui::小说简介_编辑框}) {
        ui::SetText(box, ui::TableEntry(box).startText);
    }
    return n;
}

bool WriteIfCurrent(int n, const std::function<void()>& write) {
    std::lock_guard lock(State().resultsLock);
    if (n != gSearchNumber) return false;
    // `write` runs while the lock is held, so it must not call CurrentSearch, BeginSearch or
    // QuietEarlierSearches, which would lock again.
    write();
    return true;
}

void StoreSlot(int slot, const SlotFields& f) {
    ProgramState& s = State();
    s.ResultNames[slot] = f.name;
    s.ResultAuthors[slot] = f.author;
    s.ResultLatest[slot] = f.latest;
    s.ResultLinks[slot] = f.link;
    s.ResultIntros[slot] = f.intro;
}

void ShowSearchTip(const Text& message) {
    // Only ever called for the newest search, under the lock (WriteIfCurrent).
    if (gSearchNumber > gQuietThrough) ShowTip(message);
}

void QuietEarlierSearches() {
    std::lock_guard lock(State().resultsLock);
    gQuietThrough = gSearchNumber;
}

void ShowTip(const Text& message) {
    ui::SetText(ui::提示_标签, message);
    ui::SetVisible(ui::提示_标签, true);
}

Text CleanIntroAB(const Text& intro) {
    const SearchTexts& t = T();
    return ReplaceMany(RemoveBlanks(intro),
                       {{t.fullWidthBlank, ""}, {t.br, t.lineBreak}, {t.nbsp, ""}, {t.closeDiv, ""}});
}

Text CleanIntroC(const Text& intro) {
    const SearchTexts& t = T();
    return ReplaceMany(RemoveBlanks(intro),
                       {{t.fullWidthBlank, ""}, {t.br, ""}, {t.closeP, ""}, {t.nbsp, ""}});
}

}  // namespace srch
