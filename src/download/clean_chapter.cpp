#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"

namespace dl {

Text CleanChapter(Text text, std::string_view paragraph) {
    const Texts& m = Msg();
    // One step at a time, each letting the text before it go: a chapter of tens of megabytes is
    // held at most twice.
    text = ReplaceMany(text, {{m.divClose, {}}});
    text = RemoveBlanks(text);
    for (const ReplacePair pair : {ReplacePair{m.fullBlank, {}}, ReplacePair{paragraph, m.paragraphBreak},
                                   ReplacePair{m.nbsp, {}}})
        text = ReplaceMany(text, {pair});
    return text;
}

}  // namespace dl
