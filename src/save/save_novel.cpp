// The search button in its save role: join the workers' texts and write the novel file, or open
// the same-name panel when a file of that name is already there.

#include <utility>

#include "app/controls.h"
#include "app/state.h"
#include "save/messages.h"
#include "save/novel_file.h"
#include "save/save.h"

namespace {

// The save's own thread. No download starts while it runs, so the workers' texts stay as they
// were when the user pressed the button.
SaveOutcome WriteDownloadedNovel(const Text& name, const Text& author) {
    ProgramState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.partsLock);
        // Joined in one buffer of the exact size, after the last novel's text is let go: growing
        // it piece by piece, or keeping the old one meanwhile, would hold two copies at once.
        Text().swap(state.PartTexts[4]);
        Text whole;
        whole.reserve(state.PartTexts[1].size() + state.PartTexts[2].size() + state.PartTexts[3].size());
        for (int k = 1; k <= 3; ++k) whole += state.PartTexts[k];
        state.PartTexts[4] = std::move(whole);
    }
    // The panel, the rename and the overwrite all keep to the folder chosen here.
    state.SavePath = save_file::NovelFilePath(save_file::SaveFolder(), name, author);
    if (state.SavePath.empty()) return SaveOutcome::Failed;
    if (rt::FileExists(state.SavePath)) return SaveOutcome::PanelOpened;

    // A file that takes the name between the check and the write is not replaced either: the
    // panel opens for it as for one that was there all along.
    switch (save_file::WriteNovel(state.SavePath, state.PartTexts[4])) {
        case rt::WriteResult::Written:
            return SaveOutcome::Saved;
        case rt::WriteResult::Taken:
            return SaveOutcome::PanelOpened;
        case rt::WriteResult::Failed:
            break;
    }
    return SaveOutcome::Failed;
}

}  // namespace

bool SaveNovel(std::function<void(SaveOutcome)> done) {
    if (!save_file::ClaimSave()) return false;
    ProgramState& state = State();

    ui::SetText(ui::提示_标签, save_text::Saving());
    ui::SetVisible(ui::提示_标签, true);
    ui::SetVisible(ui::下载_图片框, false);
    ui::SetVisible(ui::下载_标签, false);
    ui::SetText(ui::下载_超级按钮, save_text::DownloadCaption());

    // The file is named after the slot that was downloaded, not the one shown now; the name is
    // taken here, before a new search can change the slot.
    const int slot = state.DownloadPlan[5];
    const bool known = slot >= 1 && slot <= 5;
    Text name;
    Text author;
    if (known) {
        std::lock_guard<std::mutex> lock(state.resultsLock);
        name = state.ResultNames[slot];
        author = state.ResultAuthors[slot];
    }
    save_file::RunSave(
        [known, name = std::move(name), author = std::move(author)] {
            return known ? WriteDownloadedNovel(name, author) : SaveOutcome::Failed;
        },
        [done = std::move(done)](SaveOutcome outcome) {
            save_file::ShowEnd(outcome);
            if (done) done(outcome);
        });
    return true;
}
