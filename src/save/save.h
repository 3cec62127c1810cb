#pragma once
// Saving the downloaded novel, and the same-name panel's two buttons. The window's thread only
// starts a save: the file is written on a thread of its own, so the window keeps answering
// however large the novel is, and the end is shown back on the window's thread. One save runs
// at a time (State().SaveRunning); a press while one runs is ignored, so nothing is written twice.

#include <functional>

enum class SaveOutcome {
    Saved,        // the novel is on disk
    PanelOpened,  // a file of that name exists; the same-name panel decides
    Failed,       // nothing was written; the texts are kept for another try
};

// The search button in its save role. Shows that the file is being written and starts the save;
// once it is over, the tip label or the panel shows the end, and then `done` runs on the window's
// thread with the outcome. The caller sets the search button's caption from it: "保存" again
// after Failed, so that the next press retries once the user has fixed the cause, and "搜索"
// after Saved or PanelOpened. False, with nothing done, while an earlier save still runs.
bool SaveNovel(std::function<void(SaveOutcome)> done = {});

// Clicks of 原尺寸_超级按钮 and 现尺寸_超级按钮. Each saves the text and uses the path captured
// when the panel opened; after a failure they give the search button its "保存" caption back
// themselves when it is idle. Ignored while the panel is closed or another save runs.
void RenameSave();
void OverwriteSave();
