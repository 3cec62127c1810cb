// Cleaning a chapter text as cut from its page: Latin words keep one blank between them,
// Chinese text comes out as it always has.

#include <gtest/gtest.h>

#include <string>

#include "app/runtime.h"
#include "download/download_run.h"

namespace {

TEST(CleanChapter, BlanksGoExceptBetweenLatinWords) {
    const std::string aBreak = "</p><p>";
    const std::string bBreak = "<br/><br/>";
    struct Case {
        const char* name;
        std::string paragraph;
        Text text;
        Text expected;
    } cases[] = {
        {"latin words", aBreak, "Hello brave world", "Hello brave world"},
        {"markup goes first", aBreak, "Hello</div> brave</div>  world",
         "Hello brave world"},
        // A Chinese page indented with blanks of both widths comes out as it always has.
        {"chinese with blank indentation", aBreak,
         Gbk(u8"  　　第一章 天地  </p><p>  　　他 说 ： “ 好 。 ”</div>"),
         Gbk(u8"第一章天地　　\r\n他说：“好。”")},
        {"chinese, source B breaks", bBreak, Gbk(u8"　　甲 乙<br/><br/>　　丙 OK 丁&nbsp;"),
         Gbk(u8"甲乙　　\r\n丙OK丁")},
        {"mixed", bBreak, Gbk(u8"　　他说 Level 9 了<br/><br/>  New  Harbor"),
         Gbk(u8"他说Level 9了　　\r\nNew Harbor")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dl::CleanChapter(c.text, c.paragraph), c.expected) << c.name;
}

}  // namespace
