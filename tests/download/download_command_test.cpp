// The download button before any worker runs: refusals, the chapter error and source C.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "download_fixture.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace dltest {
namespace {

// Prompt shown when the download is refused while the name box holds the product name.
const Text kNoResult =
    "\r\n\r\n\xd5\xa6\x20\xb5\xc4\x20\x3f\x20\xca\xed\x20\xc6\xac\x20\xb3\xd4\x20\xb6\xe0\x20\xc1"
    "\xcb\x2c\x20\xd0\xa1\x20\xcb\xb5\x20\xd2\xb2\x20\xcf\xc2\x20\xbf\xd5\x20\xc6\xf8\x20\x3f";
// Prompt shown when a source has fewer than three chapters.
const Text kChapterError =
    "\r\n\r\n\xd5\xc2\x20\xbd\xda\x20\xb3\xf6\x20\xb4\xed\x20\x2c\x20\xce\xb4\x20\xc4\xdc\x20\xbb"
    "\xf1\x20\xc8\xa1\x20\xb5\xbd\x20\xd5\xc2\x20\xbd\xda\x20";
// Placed before a source C address in the introduction box.
const Text kAddressLead = "\r\n\r\n\xcf\xc2\xd4\xd8\xb5\xd8\xd6\xb7\xa3\xba\r\n\r\n";
const Text kSearchCaption = "\xcb\xd1\xcb\xf7";

// Controls a refused or a source C download must leave as they were.
struct Untouched {
    // Each member takes its value when the object is built, so a const instance made before
    // DownloadCommand records the state that Check compares against afterwards.
    Text caption = ui::GetText(ui::搜索_超级按钮);
    Text downloadCaption = ui::GetText(ui::下载_超级按钮);
    bool barShown = ui::IsVisible(ui::下载_图片框);
    bool labelShown = ui::IsVisible(ui::下载_标签);
    int width = ui::GetWidth(ui::下载_图片框);

    void Check() const {
        EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), caption);
        EXPECT_EQ(ui::GetText(ui::下载_超级按钮), downloadCaption);
        EXPECT_EQ(ui::IsVisible(ui::下载_图片框), barShown);
        EXPECT_EQ(ui::IsVisible(ui::下载_标签), labelShown);
        EXPECT_EQ(ui::GetWidth(ui::下载_图片框), width);
    }
};

class DownloadCommandTest : public DownloadTest {};

TEST_F(DownloadCommandTest, RefusesWhileTheNameBoxShowsTheProductName) {
    // Slot 0 is refused as well, so the name check comes before the slot check; DownloadPlan[1]
    // stays 0 and source A gets no request.
    for (int slot : {0, 1, 3, 5}) {
        SCOPED_TRACE(slot);
        ChooseSourceA(5, "k", "10");
        State().SelectedSlot = slot;
        ui::SetText(ui::小说名称_编辑框, "Sorvane");
        ui::SetText(ui::提示_标签, {});
        ui::SetVisible(ui::提示_标签, false);
        const Untouched before;

        DownloadCommand();

        EXPECT_EQ(ui::GetText(ui::提示_标签), kNoResult);
        EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
        before.Check();
        EXPECT_EQ(State().DownloadPlan[1], 0);
    }
    EXPECT_TRUE(a.Targets().empty());
}

// With slot 0 and an ordinary name the command changes no control and leaves the prompt as it was.
TEST_F(DownloadCommandTest, NoSlotChosenDoesNothing) {
    ui::SetText(ui::小说名称_编辑框, "Some novel");
    State().SelectedSlot = 0;
    const Text tip = ui::GetText(ui::提示_标签);
    const Untouched before;

    DownloadCommand();

    before.Check();
    EXPECT_EQ(ui::GetText(ui::提示_标签), tip);
}

TEST_F(DownloadCommandTest, SourceBWithFewerThanThreeChaptersIsAChapterError) {
    struct Case {
        const char* name;
        int chapters;  // < 0: the table of contents is not there at all
    };
    int row = 0;
    for (const Case& tc : {Case{"two links", 2}, Case{"no links", 0}, Case{"no page", -1}}) {
        SCOPED_TRACE(tc.name);
        // A distinct directory per row keeps pages installed by an earlier row from answering.
        const std::string toc = "/toc" + std::to_string(++row) + "/";
        if (tc.chapters >= 0)
            fake::InstallSourceBChapters(b, fake::GeneratedNovel("short", "x", tc.chapters, 50), toc);
        ChooseSourceB(2, b.Base() + toc);
        ui::SetText(ui::提示_标签, {});
        const Untouched before;

        DownloadCommand();
        // The chapter error appears only after the table of contents has been fetched, so the
        // checks wait for that first.
        ASSERT_TRUE(WaitTableOfContents());

        EXPECT_EQ(ui::GetText(ui::提示_标签), kChapterError);
        EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
        // The plan and the link list record however many links were found, 0 when the page is
        // missing.
        EXPECT_EQ(State().DownloadPlan[1], std::max(tc.chapters, 0));
        EXPECT_EQ(State().ChapterLinks.size(), static_cast<std::size_t>(std::max(tc.chapters, 0)));
        // TocPage stays empty only when the table of contents did not answer.
        EXPECT_EQ(State().TocPage.empty(), tc.chapters < 0);
        before.Check();
    }
    // Only the tables of contents were asked for, never a chapter.
    for (const std::string& t : b.Targets()) EXPECT_EQ(t.back(), '/') << t;
}

TEST_F(DownloadCommandTest, SourceBWithThreeChaptersStarts) {
    const fake::Novel novel = fake::GeneratedNovel("three", "x", 3, 50);
    fake::InstallSourceBChapters(b, novel, "/b3/");
    ChooseSourceB(1, b.Base() + "/b3/");
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(State().DownloadPlan[1], 3);
    EXPECT_EQ(State().DownloadPlan[5], 1);
}

TEST_F(DownloadCommandTest, SourceACountBelowThreeIsAChapterError) {
    struct Case {
        const char* name;
        const char* count;
        int n;
    };
    // Parsing skips leading blanks and stops at the first non-digit: "  2x" gives 2, "-7" gives
    // -7, and "" or "abc" give 0.
    const Case cases[] = {
        {"empty", "", 0},          {"not a number", "abc", 0}, {"two", "2", 2},
        {"zero", "0", 0},          {"negative", "-7", -7},     {"blanks then two", "  2x", 2},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ChooseSourceA(4, std::string("key-") + tc.name, tc.count);
        {
            // The key table is written under resultsLock.
            std::lock_guard lock(State().resultsLock);
            State().SourceAKeys[1] = "other-key";
        }
        ui::SetText(ui::提示_标签, {});
        const Untouched before;

        DownloadCommand();

        EXPECT_EQ(ui::GetText(ui::提示_标签), kChapterError);
        EXPECT_EQ(State().DownloadPlan[1], tc.n);
        // The key of the chosen slot has been taken all the same.
        EXPECT_EQ(State().SourceAKeys[3], std::string("key-") + tc.name);
        before.Check();
    }
    // No count below three reaches source A.
    EXPECT_TRUE(a.Targets().empty());
}

TEST_F(DownloadCommandTest, SourceCShowsTheAddressAndOpensIt) {
    TempDir dir;
#ifdef _WIN32
    // ShellExecuteW reaches the fake xdg-open that the test run put first on Wine's Linux PATH;
    // it writes the address into this file. Windows itself hands the address to the browser,
    // where a test cannot see it.
    const std::optional<std::string> record = env::Get("SORVANE_TEST_OPENED");
    if (!record) GTEST_SKIP() << "runs under Wine only, where SORVANE_TEST_OPENED names the record";
    // Building the path from a u8string makes std::filesystem read the variable's bytes as UTF-8.
    const auto recordPath = std::filesystem::path(std::u8string(record->begin(), record->end()));
    // Removing an earlier record means opened() turns true only for this run.
    std::filesystem::remove(recordPath);
    auto opened = [&] { return std::filesystem::exists(recordPath); };
    // winebrowser writes a blank of the address as %20 before it hands it on.
    auto openedAddress = [&] {
        std::ifstream in(recordPath, std::ios::binary);
        std::string got(std::istreambuf_iterator<char>(in), {});
        // Each pass searches from the start again, so every %20 becomes a blank before the
        // comparison.
        for (std::size_t at; (at = got.find("%20")) != std::string::npos;) got.replace(at, 3, " ");
        return got;
    };
#else
    const std::string record = dir.File("opened");
    // The script writes to a .tmp file and then renames it, so opened() never sees a half-written
    // record.
    ASSERT_TRUE(dir.Put("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record +
                                        ".tmp' && mv '" + record + ".tmp' '" + record + "'\n"));
    ASSERT_EQ(std::system(("chmod +x '" + dir.File("xdg-open") + "'").c_str()), 0);
    const std::string oldPath = env::Get("PATH").value_or("");
    env::Scoped path("PATH", (dir.path() + ":" + oldPath).c_str());
    auto opened = [&] { return dir.Has("opened"); };
    auto openedAddress = [&] { return dir.Get("opened"); };
#endif

    // The blank and the & check that the address reaches the opener intact, as one quoted
    // argument.
    const std::string address = c.Base() + "/down/7.txt?name=a b&x=1";
    {
        std::lock_guard lock(State().resultsLock);
        State().ResultLinks[3] = address;
    }
    State().SelectedSlot = 3;
    ui::SetText(ui::小说名称_编辑框, "C novel");
    const Untouched before;

    DownloadCommand();

    EXPECT_EQ(ui::GetText(ui::小说简介_编辑框), kAddressLead + address);
    before.Check();
    EXPECT_EQ(State().DownloadPlan[1], 0);
    // The opener runs apart from the command, so the test polls until the record appears.
    EXPECT_TRUE(WaitFor(opened));
    EXPECT_EQ(openedAddress(), address);
}

}  // namespace
}  // namespace dltest
