#include "app/handlers.h"

#include <algorithm>
#include <chrono>

#include "app/controls.h"
#include "app/state.h"
#include "download/download.h"
#include "save/save.h"
#include "search/search.h"
#include "store/chapter_store.h"

namespace ui {

WindowHandlers WindowHandlers::Program() {
    return {PressSearchButton, ShowResult, DownloadCommand, RenameSave, OverwriteSave};
}

void SearchBoxGotFocus() {
    if (GetText(搜索_编辑框) == TableEntry(搜索_编辑框).startText) SetText(搜索_编辑框, {});
}

void SearchBoxLostFocus() {
    const Text t = GetText(搜索_编辑框);
    // One blank counts as nothing typed; two blanks are a title the user meant.
    if (t.empty() || t == " ") SetText(搜索_编辑框, TableEntry(搜索_编辑框).startText);
}

void TipLabelMouseMoved() {
    if (IsVisible(提示_标签)) SetVisible(提示_标签, false);
}

bool DownloadButtonCovered() { return IsVisible(下载_标签) || IsVisible(下载_图片框); }

bool ShutDownProgram(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    rt::RequestStop();
    const bool ended = rt::WaitForThreads(waitMs);
    // Chapters fetched up to the last moment are committed in the time left; the rest are only
    // fetched again next time, which is no reason to keep the user waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    store::Close(static_cast<int>(std::clamp<long long>(left.count(), 0, kStoreCloseMs)));
    if (!ended) {
        // A save that did not heed the stop in time leaves no temporary file behind.
        rt::RemoveUnfinishedFiles();
        return false;
    }
    ReleaseState();
    return true;
}

}  // namespace ui
