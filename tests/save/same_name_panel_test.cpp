/*
 * Tests the panel a save opens when a file already has the novel's name in the run directory:
 * rename writes a copy suffixed with a free number from 11 to 99, and overwrite replaces the old
 * file's bytes. Each test starts from a SetUp that puts a file (or a directory) at the target
 * name, fills the download state and waits for the save to report PanelOpened. Write failures, the
 * moment before the move and read-only marks are forced through rt hooks and perm calls;
 * SaveTest::TearDown clears the hooks. Results are read from disk, the tip label, the search
 * button caption and State().SavePath.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "save_fixture.h"
#include "support/permissions.h"

namespace {

namespace fs = std::filesystem;

// 小说-作者.txt is there already; the save has opened the panel.
class PanelTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        ASSERT_TRUE(dir.Put(kFile, kOld));
        DownloadedNovel();
        ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
        // As the search button leaves it after the panel has opened.
        ui::SetText(ui::搜索_超级按钮, save_text::SearchCaption());
    }

    // The suffix numbers of every renamed copy in the run directory.
    std::vector<int> RenamedNumbers() const {
        // The group captures the number between the parentheses, so 小说-作者(57).txt gives 57; kFile
        // itself has no parentheses and never matches. It is static, so the pattern is compiled
        // once.
        static const std::regex renamed(U8(u8"小说-作者\\((\\d+)\\)\\.txt"));
        std::vector<int> numbers;
        for (const std::string& entry : dir.Entries()) {
            std::smatch m;
            if (std::regex_match(entry, m, renamed)) numbers.push_back(std::stoi(m[1]));
        }
        return numbers;
    }

    // Puts the button back in its save role, as a finished download leaves it, then back to search
    // once the panel has opened, so each loop pass starts where SetUp left the first.
    void ReopenPanel() {
        ui::SetText(ui::搜索_超级按钮, save_text::SaveCaption());
        ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
        ui::SetText(ui::搜索_超级按钮, save_text::SearchCaption());
    }

    Text Caption() const { return ui::GetText(ui::搜索_超级按钮); }

    const std::string kFile = U8(u8"小说-作者.txt");
    const std::string kOld = "the old file, kept byte for byte";
};

TEST_F(PanelTest, RenameKeepsTheOldFileAndWritesASuffixedCopy) {
    RenameAndWait();

    EXPECT_FALSE(ui::IsVisible(ui::图片框1));
    EXPECT_EQ(dir.Get(kFile), kOld);
    const std::vector<int> numbers = RenamedNumbers();
    ASSERT_EQ(numbers.size(), 1u);
    // The suffix is always drawn from the two-digit range 11 to 99.
    EXPECT_GE(numbers[0], 11);
    EXPECT_LE(numbers[0], 99);
    const std::string renamed = U8(u8"小说-作者(") + std::to_string(numbers[0]) + ").txt";
    EXPECT_EQ(dir.Get(renamed), Joined());
    EXPECT_EQ(State().SavePath, dir.File(renamed));
    EXPECT_EQ(Tip(), SavedTip(renamed));
    EXPECT_EQ(dir.Entries().size(), 2u);
    EXPECT_EQ(Caption(), save_text::SearchCaption());
}

// Every press tests the name before writing, so no renamed copy ever replaces another.
TEST_F(PanelTest, RepeatedRenamesNeverClobberAnEarlierCopy) {
    // Each press must add exactly one copy; the ASSERT stops at the first press that replaced an
    // earlier one.
    const int presses = 40;
    for (int i = 0; i < presses; ++i) {
        if (i > 0) ReopenPanel();
        RenameAndWait();
        ASSERT_EQ(RenamedNumbers().size(), static_cast<std::size_t>(i + 1)) << "press " << i;
    }
    const std::vector<int> numbers = RenamedNumbers();
    for (int n : numbers) {
        EXPECT_GE(n, 11);
        EXPECT_LE(n, 99);
    }
    // A set drops duplicates, so equal sizes mean no number was used twice.
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(dir.Get(kFile), kOld);
}

TEST_F(PanelTest, RenameTakesTheOneNumberLeftFree) {
    // All 89 numbers except 57 are taken, 88 files in all, so the only free name is 小说-作者(57).txt.
    for (int n = 11; n <= 99; ++n) {
        if (n != 57) {
            ASSERT_TRUE(dir.Put(U8(u8"小说-作者(") + std::to_string(n) + ").txt", "taken"));
        }
    }

    RenameAndWait();

    const std::string renamed = U8(u8"小说-作者(57).txt");
    EXPECT_EQ(dir.Get(renamed), Joined());
    EXPECT_EQ(Tip(), SavedTip(renamed));
    EXPECT_EQ(dir.Get(U8(u8"小说-作者(11).txt")), "taken");
    EXPECT_EQ(dir.Get(U8(u8"小说-作者(99).txt")), "taken");
}

TEST_F(PanelTest, RenameFailsOnlyWhenAllNumbersAreTaken) {
    for (int n = 11; n <= 99; ++n)
        ASSERT_TRUE(dir.Put(U8(u8"小说-作者(") + std::to_string(n) + ").txt", "taken"));
    // With all 89 numbers taken, the listing taken here must still hold after the press: nothing
    // new and nothing partial.
    const std::vector<std::string> before = dir.Entries();

    RenameAndWait();

    EXPECT_EQ(Tip(), save_text::Failed());
    EXPECT_EQ(dir.Entries(), before);
    for (int n = 11; n <= 99; ++n)
        ASSERT_EQ(dir.Get(U8(u8"小说-作者(") + std::to_string(n) + ").txt"), "taken");
    EXPECT_EQ(dir.Get(kFile), kOld);
    // The save is offered again.
    EXPECT_EQ(Caption(), save_text::SaveCaption());
}

TEST_F(PanelTest, OverwriteReplacesTheBytes) {
    // Taken before the press, so the overwrite is shown to keep the same SavePath.
    const Text path = State().SavePath;
    OverwriteAndWait();

    EXPECT_FALSE(ui::IsVisible(ui::图片框1));
    EXPECT_EQ(dir.Get(kFile), Joined());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{kFile});
    EXPECT_EQ(Tip(), SavedTip(kFile));
    EXPECT_EQ(State().SavePath, path);
    EXPECT_EQ(Caption(), save_text::SearchCaption());
}

// Failures of either button: the old file stays as it was, nothing partial is left, the text is
// kept and the search button offers the save again; the next save reopens the panel.
TEST_F(PanelTest, AFailedWriteKeepsTheOldFileAndOffersTheSaveAgain) {
    struct Case {
        const char* name;
        void (*press)();
    };
    const Case cases[] = {{"rename", RenameAndWait}, {"overwrite", OverwriteAndWait}};
    for (const Case& c : cases) {
        // The write fails after its third byte, and the limit is reset before the checks so the
        // later saves write normally.
        rt::SetWriteFailAfterBytesForTests(3);
        c.press();
        rt::SetWriteFailAfterBytesForTests(-1);

        EXPECT_EQ(Tip(), save_text::Failed()) << c.name;
        EXPECT_FALSE(ui::IsVisible(ui::图片框1)) << c.name;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{kFile}) << c.name;
        EXPECT_EQ(dir.Get(kFile), kOld) << c.name;
        // The joined text stays in PartTexts[4] for the next attempt.
        EXPECT_EQ(State().PartTexts[4], Joined()) << c.name;
        EXPECT_EQ(Caption(), save_text::SaveCaption()) << c.name;
        // Reopens the panel for the next case; the overwrite after the loop shows it still writes
        // once nothing fails.
        ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened) << c.name;
        ui::SetText(ui::搜索_超级按钮, save_text::SearchCaption());
    }
    OverwriteAndWait();
    EXPECT_EQ(dir.Get(kFile), Joined());
}

TEST_F(PanelTest, OverwriteLeavesAWriteProtectedFileAlone) {
    ASSERT_TRUE(perm::MarkReadOnly(dir.File(kFile)));

    OverwriteAndWait();

    EXPECT_EQ(Tip(), save_text::Failed());
    EXPECT_EQ(dir.Get(kFile), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{kFile});
    EXPECT_TRUE(perm::IsMarkedReadOnly(dir.File(kFile)));
    EXPECT_EQ(Caption(), save_text::SaveCaption());
}

// Any write bit is enough: a file only its group may write is not write-protected.
TEST_F(PanelTest, OverwriteReplacesAFileWithAnyWriteBit) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have one read-only attribute, no permission bits per group";
#else
    using std::filesystem::perms;
    std::error_code ec;  // 0464
    std::filesystem::permissions(dir.File(kFile),
                                 perms::owner_read | perms::group_read | perms::group_write |
                                     perms::others_read,
                                 ec);
    ASSERT_FALSE(ec) << ec.message();
#endif
    OverwriteAndWait();
    EXPECT_EQ(Tip(), SavedTip(kFile));
    EXPECT_EQ(dir.Get(kFile), Joined());
}

TEST_F(PanelTest, ButtonsUseTheNameCapturedWhenThePanelOpened) {
    struct Case {
        const char* name;
        void (*press)();
    };
    const Case cases[] = {{"rename", RenameAndWait}, {"overwrite", OverwriteAndWait}};
    for (const Case& c : cases) {
        // The rename press hides the panel, so the overwrite case opens it again first.
        if (c.press == OverwriteAndWait) ReopenPanel();
        // A search started while the panel is open rewrites the slots, and a download of
        // another result takes over the plan.
        State().ResultNames[2] = "Other";
        State().ResultAuthors[2] = "Someone";
        State().ResultNames[4] = "Fourth";
        State().DownloadPlan[5] = 4;

        // The press must use the name captured when the panel opened, so the tip and every entry
        // start with 小说-作者 despite the slots changed above.
        c.press();

        EXPECT_EQ(Tip().rfind(save_text::SavedPrefix() + dir.GbkFile(U8(u8"小说-作者")), 0), 0u)
            << c.name;
        for (const std::string& entry : dir.Entries())
            EXPECT_EQ(entry.rfind(U8(u8"小说-作者"), 0), 0u) << c.name << ": " << entry;
        // Slot 2 and the plan are restored so the reopened panel in the next case captures the
        // original name again.
        State().ResultNames[2] = Gbk(u8"小说");
        State().ResultAuthors[2] = Gbk(u8"作者");
        State().DownloadPlan[5] = 2;
    }
    EXPECT_EQ(dir.Get(kFile), Joined());
}

TEST_F(PanelTest, ASecondClickBeforeThePanelHidesDoesNothing) {
    RenameAndWait();
    const std::vector<std::string> after = dir.Entries();
    const Text tip = Tip();

    // The first rename has hidden the panel, so these presses must leave the directory, the old
    // file and the tip as they were.
    RenameAndWait();
    OverwriteAndWait();

    EXPECT_EQ(dir.Entries(), after);
    EXPECT_EQ(dir.Get(kFile), kOld);
    EXPECT_EQ(Tip(), tip);
}

TEST_F(PanelTest, AFailureDuringANewDownloadLeavesTheStopButtonAlone) {
    const Text stop = Gbk(u8"停止");
    ui::SetText(ui::搜索_超级按钮, stop);
    ASSERT_TRUE(perm::MarkReadOnly(dir.File(kFile)));
    OverwriteAndWait();
    EXPECT_EQ(Tip(), save_text::Failed());
    // The failure restores the save caption only over the search caption; a running download's 停止
    // is kept.
    EXPECT_EQ(Caption(), stop);
}

// A file that takes a name between the check and the write survives: the rename moves on to
// another free number, the overwrite asks again about the file now there.
TEST_F(PanelTest, AFileMadeAtTheLastMomentIsNeverReplaced) {
    std::string raced;
    // Only the first target gets a file written into it (raced is then set), so the rename must
    // move on to another free number.
    rt::SetBeforeMoveHookForTests([&](const Path& target) {
        if (!raced.empty()) return;
        raced = target;
        std::ofstream(rt::FsPath(target)) << "made meanwhile";
    });
    RenameAndWait();
    // Cleared before the checks so no later move is affected.
    rt::SetBeforeMoveHookForTests({});

    ASSERT_FALSE(raced.empty());
    EXPECT_EQ(dir.Get(rt::FromFsPath(rt::FsPath(raced).filename())), "made meanwhile");
    const std::vector<int> numbers = RenamedNumbers();
    // One copy is the file made by the hook, the other the novel's own.
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_NE(State().SavePath, raced);
    EXPECT_EQ(dir.Get(rt::FromFsPath(rt::FsPath(State().SavePath).filename())), Joined());
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(State().SavePath));
    EXPECT_EQ(dir.Get(kFile), kOld);
}

TEST_F(PanelTest, OverwriteAsksAgainWhenAnotherFileTookThePlace) {
    // 2 × 1048576 bytes is 2 MiB, which the size label shows as "2.00M".
    const std::string other(2 * 1048576, 'n');
    ASSERT_TRUE(fs::remove(rt::FsPath(dir.File(kFile))));
    ASSERT_TRUE(dir.Put(kFile, other));

    // The file now at the path is not the one the panel opened on, so this press shows the panel
    // again and writes nothing.
    OverwriteAndWait();

    EXPECT_EQ(dir.Get(kFile), other);
    EXPECT_TRUE(ui::IsVisible(ui::图片框1));
    EXPECT_EQ(ui::GetText(ui::原尺寸_标签), "2.00M");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{kFile});
    // Asked again, the user means this file.
    OverwriteAndWait();
    EXPECT_EQ(dir.Get(kFile), Joined());
    EXPECT_EQ(Tip(), SavedTip(kFile));
}

class DirectoryPanelTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        // A directory holds the target name; Downloaded fills slot 4 with name X, author Y and
        // parts "a", "b", "c", which join to "abc".
        ASSERT_TRUE(fs::create_directory(dir.File("X-Y.txt")));
        ASSERT_TRUE(dir.Put("X-Y.txt/inside", "kept"));
        Downloaded(4, "X", "Y", "a", "b", "c");
        ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
        ui::SetText(ui::搜索_超级按钮, save_text::SearchCaption());
    }
};

TEST_F(DirectoryPanelTest, OverwriteFailsAndLeavesTheDirectory) {
    // A directory cannot be overwritten: the save fails and the directory with its content stays.
    OverwriteAndWait();
    EXPECT_EQ(Tip(), save_text::Failed());
    EXPECT_TRUE(fs::is_directory(dir.File("X-Y.txt")));
    EXPECT_EQ(dir.Get("X-Y.txt/inside"), "kept");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"X-Y.txt"});
    EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), save_text::SaveCaption());
}

TEST_F(DirectoryPanelTest, RenameSucceeds) {
    RenameAndWait();
    const std::vector<std::string> entries = dir.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // entries[0] is read as the renamed copy because '(' (0x28) orders before '.' (0x2E), so
    // X-Y(NN).txt sorts ahead of X-Y.txt.
    EXPECT_TRUE(std::regex_match(entries[0], std::regex(R"(X-Y\(\d\d\)\.txt)"))) << entries[0];
    EXPECT_EQ(dir.Get(entries[0]), "abc");
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + dir.GbkFile(entries[0]));
}

}  // namespace
