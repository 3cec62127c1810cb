// A search that answers after a download has started no longer writes the tip label: the
// download's completion message, with its report of failed chapters, stays until the user acts.
// The late search still fills its slots and captions.

#include "download/messages.h"
#include "download_fixture.h"
#include "support/site_pages.h"

namespace dltest {
namespace {

class LateSearchTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        SetCooldownTickMs(1);
    }
    void TearDown() override {
        gate.Open();
        DownloadTest::TearDown();
        SetCooldownTickMs(1000);
    }
    Gate gate;
};

TEST_F(LateSearchTest, TheCompletionMessageOutlastsASlowSearch) {
    static const std::vector<fake::ShelvedNovel> shelf = {
        {fake::GeneratedNovel("Late Harbor", "Ilse", 4, 200), "lh1"}};
    fake::InstallShelf(a, b, c, shelf);
    const std::string toc = b.Url("/late-toc/");
    // Source B answers with the book's page, but only when the test lets it.
    b.Handle(fake::SourceBSearchTarget("Late Harbor"),
             [this, toc](const httplib::Request&, httplib::Response& res) {
                 gate.Wait();
                 res.set_content(fake::SourceBBookPage(shelf[0].novel, toc),
                                 "text/html; charset=gbk");
             });
    a.Status(fake::SourceAChapterPath("lh1", 2), 404);  // one chapter fails

    ui::SetText(ui::搜索_编辑框, "Late Harbor");
    PressSearchButton();
    ASSERT_TRUE(WaitFor([] {
        return ui::GetText(ui::搜索_超级按钮5) == Gbk(u8"一") &&
               ui::GetText(ui::搜索_超级按钮3) == Gbk(u8"三");
    }));
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting() == 1; }));
    ShowResult(5);
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    const Text completion = ui::GetText(ui::提示_标签);
    ASSERT_EQ(completion.rfind(dl::Msg().failedHead, 0), 0u) << GbkToUtf8(completion);

    gate.Open();
    ASSERT_TRUE(WaitFor([] { return ui::GetText(ui::搜索_超级按钮1) == Gbk(u8"一"); }));
    ASSERT_TRUE(rt::WaitForThreads(30000));

    EXPECT_EQ(ui::GetText(ui::提示_标签), completion);
    std::lock_guard lock(State().resultsLock);
    EXPECT_EQ(State().ResultLinks[1], toc);
}

}  // namespace
}  // namespace dltest
