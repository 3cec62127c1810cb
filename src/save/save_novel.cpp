// The search button in its save role: join the workers' texts and write the novel file, or open
// the same-name panel when a file of that name is already there.

#include "app/controls.h"
#include "app/state.h"
#include "save/messages.h"
#include "save/novel_file.h"
#include "save/save.h"

SaveOutcome SaveNovel() {
    ProgramState& state = State();

    ui::SetText(ui::提示_标签, save_text::Saving());
    ui::SetVisible(ui::提示_标签, true);
    ui::SetVisible(ui::下载_图片框, false);
    ui::SetVisible(ui::下载_标签, false);
    ui::SetText(ui::下载_超级按钮, save_text::DownloadCaption());

    // The file is named after the slot that was downloaded, not the one shown now.
    const int slot = state.DownloadPlan[5];
    if (slot < 1 || slot > 5) {
        save_file::ReportFailed();
        return SaveOutcome::Failed;
    }
    Text name;
    Text author;
    {
        std::lock_guard<std::mutex> lock(state.resultsLock);
        name = state.ResultNames[slot];
        author = state.ResultAuthors[slot];
    }
    {
        std::lock_guard<std::mutex> lock(state.partsLock);
        state.PartTexts[4] = state.PartTexts[1] + state.PartTexts[2] + state.PartTexts[3];
    }
    // The panel, the rename and the overwrite all keep to the folder chosen here.
    state.SavePath = save_file::NovelFilePath(save_file::SaveFolder(), name, author);
    if (state.SavePath.empty()) {
        save_file::ReportFailed();
        return SaveOutcome::Failed;
    }

    if (rt::FileExists(state.SavePath)) {
        save_file::OpenPanel(state.SavePath, state.PartTexts[4].size());
        return SaveOutcome::PanelOpened;
    }

    // A file that takes the name between the check and the write is not replaced either: the
    // panel opens for it as for one that was there all along.
    switch (save_file::WriteNovel(state.SavePath, state.PartTexts[4])) {
        case rt::WriteResult::Written:
            save_file::ReportSaved(state.SavePath);
            return SaveOutcome::Saved;
        case rt::WriteResult::Taken:
            save_file::OpenPanel(state.SavePath, state.PartTexts[4].size());
            return SaveOutcome::PanelOpened;
        case rt::WriteResult::Failed:
            break;
    }
    save_file::ReportFailed();
    return SaveOutcome::Failed;
}
