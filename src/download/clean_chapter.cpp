#include "download/download_run.h"
#include "download/messages.h"
#include "net/extract.h"

namespace dl {

Text CleanChapter(std::string_view text, std::string_view paragraph) {
    const Texts& m = Msg();
    return ReplaceMany(RemoveBlanks(ReplaceMany(text, {{m.divClose, {}}})),
                       {{m.fullBlank, {}}, {paragraph, m.paragraphBreak}, {m.nbsp, {}}});
}

}  // namespace dl
