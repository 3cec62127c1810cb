// The same-name panel's two buttons. Both save the text that the save joined, under the path
// it captured when the panel opened: a search or download started while the panel is open
// changes the result slots, but not what this novel is called.

#include <functional>
#include <utility>
#include <vector>

#include "app/controls.h"
#include "app/state.h"
#include "save/messages.h"
#include "save/novel_file.h"
#include "save/save.h"

namespace {

constexpr int kFirstSuffix = 11;
constexpr int kLastSuffix = 99;

// Closes the panel for this one choice. False when it was not open: a second click that
// arrived before the window hid the panel must not save a second time.
bool TakePanel() {
    if (!ui::IsVisible(ui::图片框1)) return false;
    ui::SetVisible(ui::图片框1, false);
    return true;
}

// After a failure the novel is still in memory; turning the idle search button back into the
// save button lets the user try again once the cause is fixed. A download started meanwhile
// owns the button, so it is left alone then.
void OfferSaveAgain() {
    if (ui::GetText(ui::搜索_超级按钮) == save_text::SearchCaption())
        ui::SetText(ui::搜索_超级按钮, save_text::SaveCaption());
}

// The rename's thread: the first free "(NN)" name gets the text. SavePath follows the file.
SaveOutcome WriteRenamed() {
    ProgramState& state = State();
    const Path original = state.SavePath;
    // Start at a random number among those free now and go on through the others: a name taken
    // meanwhile, even a moment before the write, is skipped, never overwritten.
    std::vector<int> free;
    for (int n = kFirstSuffix; n <= kLastSuffix; ++n)
        if (!rt::FileExists(save_file::SuffixedPath(original, n))) free.push_back(n);
    if (free.empty()) return SaveOutcome::Failed;
    rt::SetRandomSeed();
    const int pick = rt::RandomNumber(0, static_cast<int>(free.size()) - 1);
    for (std::size_t i = 0; i < free.size(); ++i) {
        const Path path = save_file::SuffixedPath(original, free[(pick + i) % free.size()]);
        const rt::WriteResult result = save_file::WriteNovel(path, state.PartTexts[4]);
        if (result == rt::WriteResult::Taken) continue;
        if (result == rt::WriteResult::Failed) break;
        state.SavePath = path;
        return SaveOutcome::Saved;
    }
    return SaveOutcome::Failed;
}

// The overwrite's thread.
SaveOutcome WriteOverPanelFile() {
    const ProgramState& state = State();
    // The new text goes to a temporary file that is moved over the old one, so the old file
    // stays whole until the new one is complete. A directory or a write-protected file of that
    // name is not ours to replace.
    if (!save_file::Replaceable(state.SavePath)) return SaveOutcome::Failed;
    // Only the file the panel showed is replaced. Once another file has taken its place, the
    // panel opens again with that file's size, and the user decides anew.
    switch (save_file::WriteNovel(state.SavePath, state.PartTexts[4], save_file::PanelFile())) {
        case rt::WriteResult::Written:
            return SaveOutcome::Saved;
        case rt::WriteResult::Taken:
            return SaveOutcome::PanelOpened;
        case rt::WriteResult::Failed:
            break;
    }
    return SaveOutcome::Failed;
}

void ShowPanelEnd(SaveOutcome outcome) {
    save_file::ShowEnd(outcome);
    if (outcome == SaveOutcome::Failed) OfferSaveAgain();
}

// Starts a save for one of the panel's buttons. The claim comes first: a click while another
// save runs leaves the panel open for a later one.
void SaveFromPanel(std::function<SaveOutcome()> write) {
    if (!save_file::ClaimSave()) return;
    if (!TakePanel()) {
        save_file::DropClaim();
        return;
    }
    save_file::RunSave(std::move(write), ShowPanelEnd);
}

}  // namespace

void RenameSave() { SaveFromPanel(WriteRenamed); }

void OverwriteSave() { SaveFromPanel(WriteOverPanelFile); }
