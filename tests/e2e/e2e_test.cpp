// The whole road as a user meets it: the real sorvane executable in a real X11 window (Xvfb),
// driven with xdotool at the positions of the window's controls, against the demo library on
// loopback sites. The window's control log tells when each step has happened, so nothing here
// waits a fixed time. A failure leaves a screenshot beside the test binary.

#include "e2e_harness.h"
#include "support/chapter_pages.h"
#include "support/demo_library.h"
#include "support/fake_site.h"

namespace {

using namespace e2e;

// The SHA-256 that saved_novels.sha256 (sha256sum's format) pins for a saved file's name.
std::string PinnedSha256(const std::string& file) {
    std::istringstream lines(ReadAll(fs::path(E2E_SOURCE_DIR) / "saved_novels.sha256"));
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 66 && line.substr(66) == file) return line.substr(0, 64);
    return "no digest pinned for " + file;
}

class EndToEnd : public ProgramOnDisplay {
protected:
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        if (HasFatalFailure()) return;
        fake::InstallDemoLibrary(a_, b_, c_);
        LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    }

    fake::FakeSite a_, b_, c_;
};

TEST_F(EndToEnd, SearchChooseDownloadSaveRenameAndClose) {
    const fake::Novel* novel = nullptr;
    for (const auto& shelved : fake::DemoLibrary())
        if (shelved.novel.name == "Silent Harbor") novel = &shelved.novel;
    ASSERT_NE(novel, nullptr);
    const Text expected = fake::ExpectedRecords(*novel, 1, static_cast<int>(novel->chapters.size()));

    // Type the title, press Enter, and show source A's result: its button 5 reads "一".
    ASSERT_NO_FATAL_FAILURE(SearchAndShowSourceA("Silent Harbor"));

    // Download; the search button turns into the save button when every chapter is in.
    ClearLog();
    ClickControl(8, 495, 240, 30);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "停止"));
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "保存"));
    ClickControl(256, 457, 56, 68);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "搜索"));

    const fs::path saved = run_ / ("Silent Harbor-" + novel->author + ".txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadAll(saved), expected);
    // The Windows end-to-end test holds the installed sorvane.exe's file to the same digest.
    EXPECT_EQ(RunCommand({"sha256sum", saved.string()}).substr(0, 64),
              PinnedSha256(saved.filename().string()));

    // The same novel again: the same-name panel opens, and rename keeps the first file.
    ClearLog();
    ClickControl(8, 495, 240, 30);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "保存"));
    ClickControl(256, 457, 56, 68);
    ASSERT_TRUE(WaitLogged("图片框1", "visible", "1"));
    ClickControl(8 + 63, 272 + 48, 50, 50);
    ASSERT_TRUE(WaitLogged("图片框1", "visible", "0"));

    std::vector<fs::path> renamed;
    ASSERT_TRUE(WaitFor(
        [&] {
            renamed.clear();
            for (const auto& e : fs::directory_iterator(run_)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("Silent Harbor-" + novel->author + "(", 0) == 0) renamed.push_back(e.path());
            }
            return renamed.size() == 1;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(ReadAll(renamed[0]), expected);
    EXPECT_EQ(ReadAll(saved), expected);

    // The close button ends the program cleanly.
    ClickControl(296, 4, 20, 20);
    const auto status = WaitExit(app_, std::chrono::seconds(10));
    exited_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "the program did not exit";
    EXPECT_EQ(*status, 0);
}

}  // namespace
