/*
 * Writes a chosen source A result straight into the program state under the results lock and fills
 * the name box, readying the window for a download without any search.
 */
#include "shown_result.h"

#include <mutex>
#include <string>

#include "app/controls.h"
#include "app/state.h"

namespace bench {

void ShowSourceAResult(const char* key, int chapters) {
    ProgramState& s = State();
    {
        std::lock_guard lock(s.resultsLock);
        s.SourceAKeys[1] = key;
        s.ResultLinks[5] = std::to_string(chapters);
        s.ResultNames[5] = "bench";
        s.ResultAuthors[5] = "nginx";
    }
    s.SelectedSlot = 5;
    ui::SetText(ui::小说名称_编辑框, "bench");
}

}  // namespace bench
