// Where a novel is saved: beside a program in a folder of the user's, else in the user's
// download folder; a folder named in the environment or the settings file wins. The check for a
// file of that name, the panel and both its buttons keep to the folder chosen.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "save/novel_file.h"
#include "save_fixture.h"
#include "search/settings.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

enum class RunFolder { Writable, ReadOnly, System, NotGbk };
enum class Named { None, Valid, Relative, System };
enum class Lands { Run, XdgDownloads, HomeDownloads, EnvFolder, SettingsFolder };

class SaveFolderTest : public SaveTest {
protected:
    // user-dirs.dirs in the test's own configuration folder, as the desktop writes it.
    void PointXdgDownloadsAt(const std::string& folder) {
        fs::create_directories(home.File("config"));
        std::ofstream(home.File("config/user-dirs.dirs"))
            << "# written by the test\nXDG_DOWNLOAD_DIR=\"" << folder << "\"\n";
    }

    const std::string kFile = U8(u8"小说-作者.txt");
};

TEST_F(SaveFolderTest, ChoosesTheFolder) {
    struct Case {
        const char* name;
        RunFolder run;
        bool userDirs;  // user-dirs.dirs names a download folder
        Named env;      // SORVANE_SAVE_DIR
        Named settings;
        Lands lands;
    } cases[] = {
        {"writable run folder", RunFolder::Writable, true, Named::None, Named::None, Lands::Run},
        {"run folder outside GBK", RunFolder::NotGbk, true, Named::None, Named::None, Lands::Run},
        {"read-only run folder", RunFolder::ReadOnly, true, Named::None, Named::None, Lands::XdgDownloads},
        {"read-only, no user-dirs", RunFolder::ReadOnly, false, Named::None, Named::None,
         Lands::HomeDownloads},
        {"system folder, even as root", RunFolder::System, true, Named::None, Named::None,
         Lands::XdgDownloads},
        {"environment", RunFolder::Writable, true, Named::Valid, Named::None, Lands::EnvFolder},
        {"settings file", RunFolder::ReadOnly, true, Named::None, Named::Valid, Lands::SettingsFolder},
        {"environment beats settings", RunFolder::Writable, true, Named::Valid, Named::Valid,
         Lands::EnvFolder},
        {"relative environment value ignored", RunFolder::Writable, true, Named::Relative, Named::Valid,
         Lands::SettingsFolder},
        {"system folder in the environment ignored", RunFolder::ReadOnly, true, Named::System,
         Named::None, Lands::XdgDownloads},
        {"relative settings value ignored", RunFolder::Writable, true, Named::None, Named::Relative,
         Lands::Run},
        {"system folder in the settings ignored", RunFolder::Writable, true, Named::None,
         Named::System, Lands::Run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run, xdg, named;
        Path runFolder = run.path();
        if (c.run == RunFolder::NotGbk) {
            runFolder = run.File(U8(u8"Björn"));
            ASSERT_EQ(mkdir(runFolder.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(run.File("Bj?rn").c_str(), 0755), 0);  // must stay empty
        }
        if (c.run == RunFolder::ReadOnly) {
            ASSERT_EQ(chmod(run.path().c_str(), 0555), 0);
        }
        if (c.run == RunFolder::System) runFolder = "/usr/bin";
        ASSERT_TRUE(rt::SetRunDirectoryForTests(runFolder));
        fs::remove(home.File("config/user-dirs.dirs"));
        if (c.userDirs) PointXdgDownloadsAt(xdg.File("Downloads"));
        auto value = [&](Named n, const char* sub) {
            switch (n) {
                case Named::Valid: return named.File(sub);  // made at the first save
                case Named::Relative: return std::string("novels");
                case Named::System: return std::string("/usr/bin");
                case Named::None: break;
            }
            return std::string();
        };
        env::Scoped env("SORVANE_SAVE_DIR", c.env == Named::None ? nullptr : value(c.env, "env").c_str());
        SetConfiguredSaveDir(value(c.settings, "settings"));

        Path folder;
        switch (c.lands) {
            case Lands::Run: folder = runFolder; break;
            case Lands::XdgDownloads: folder = xdg.File("Downloads"); break;
            case Lands::HomeDownloads: folder = home.File("Downloads"); break;
            case Lands::EnvFolder: folder = named.File("env"); break;
            case Lands::SettingsFolder: folder = named.File("settings"); break;
        }
        const Path expected = folder + "/" + kFile;
        DownloadedNovel();

        ASSERT_EQ(SaveAndWait(), SaveOutcome::Saved);
        std::ifstream in(expected, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Joined());
        EXPECT_EQ(State().SavePath, expected);
        // The message names the whole path written, shown as program text.
        EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(expected));
        EXPECT_FALSE(fs::exists("/usr/bin/" + kFile));
        if (c.run == RunFolder::NotGbk) {
            EXPECT_TRUE(fs::is_empty(run.File("Bj?rn")));
        }
        if (c.lands != Lands::Run && c.run != RunFolder::System) {
            EXPECT_FALSE(fs::exists(run.File(kFile)));
        }
        if (c.lands != Lands::HomeDownloads) {
            EXPECT_FALSE(fs::exists(home.File("Downloads")));
        }
        fs::remove_all(home.File("Downloads"));
        fs::remove(expected);
        chmod(run.path().c_str(), 0755);
        SetConfiguredSaveDir("");
    }
    ASSERT_TRUE(rt::SetRunDirectoryForTests(dir.path()));
}

// A folder with every write permission bit clear is read-only for everyone, root included: the
// save fails, says so, and puts the novel nowhere else.
TEST_F(SaveFolderTest, AFolderWithoutWritePermissionFailsTheSave) {
    enum class Where { Env, Settings, Downloads };
    struct Case {
        const char* name;
        Where where;
        mode_t mode;
    } cases[] = {
        {"named in the environment", Where::Env, 0555},
        {"named in the settings file", Where::Settings, 0555},
        {"the download folder", Where::Downloads, 0555},
        {"no permission at all", Where::Env, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir xdg, named;
        const std::string folder = named.File("novels");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        PointXdgDownloadsAt(c.where == Where::Downloads ? folder : xdg.File("Downloads"));
        env::Scoped env("SORVANE_SAVE_DIR", c.where == Where::Env ? folder.c_str() : nullptr);
        SetConfiguredSaveDir(c.where == Where::Settings ? folder : "");
        // The program's own folder is read-only too, so the download folder is the last resort.
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        DownloadedNovel();

        testing::internal::CaptureStderr();
        const SaveOutcome outcome = SaveAndWait();
        const std::string warning = testing::internal::GetCapturedStderr();
        chmod(dir.path().c_str(), 0755);
        chmod(folder.c_str(), 0755);

        EXPECT_EQ(outcome, SaveOutcome::Failed);
        EXPECT_EQ(Tip(), save_text::Failed());
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_TRUE(dir.Entries().empty());
        EXPECT_FALSE(fs::exists(xdg.File("Downloads")));
        EXPECT_FALSE(fs::exists(home.File("Downloads")));
        const std::string what = c.where == Where::Downloads ? "download folder" : "save folder";
        EXPECT_EQ(warning, "sorvane: cannot write into the " + what + " " + folder +
                               " (no write permission)\n");
        SetConfiguredSaveDir("");
    }
}

// The settings file read at start-up names the folder; the environment still beats it.
TEST_F(SaveFolderTest, TheSettingsFileNamesTheFolder) {
    TempDir novels;
    fs::create_directories(home.File("config/sorvane"));
    std::ofstream(home.File("config/sorvane/sorvane.conf"))
        << "[save]\ndir=" << novels.File(U8(u8"小说 Björn")) << "\n";
    LoadSettings();
    DownloadedNovel();

    ASSERT_EQ(SaveAndWait(), SaveOutcome::Saved);
    EXPECT_EQ(novels.Get(U8(u8"小说 Björn/小说-作者.txt")), Joined());
    EXPECT_TRUE(dir.Entries().empty());

    TempDir env;
    env::Scoped named("SORVANE_SAVE_DIR", env.path().c_str());
    ASSERT_EQ(SaveAndWait(), SaveOutcome::Saved);
    EXPECT_EQ(env.Get(kFile), Joined());
}

// With the run folder read-only, the file found, the panel and both buttons are all in the
// download folder.
TEST_F(SaveFolderTest, ThePanelAndItsButtonsUseTheChosenFolder) {
    TempDir xdg;
    const std::string downloads = xdg.File("Downloads");
    PointXdgDownloadsAt(downloads);
    ASSERT_TRUE(dir.Put(kFile, "beside the program"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    ASSERT_TRUE(fs::create_directories(downloads));
    ASSERT_TRUE(xdg.Put("Downloads/" + kFile, "old"));

    DownloadedNovel();
    ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
    EXPECT_EQ(State().SavePath, downloads + "/" + kFile);
    RenameAndWait();
    const Names renamed = [&] {
        Names names;
        for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }();
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(xdg.Get("Downloads/" + renamed[1]), "old");
    EXPECT_EQ(xdg.Get("Downloads/" + renamed[0]), Joined());
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(downloads + "/" + renamed[0]));

    ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
    OverwriteAndWait();
    EXPECT_EQ(xdg.Get("Downloads/" + kFile), Joined());
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(downloads + "/" + kFile));
    EXPECT_EQ(dir.Entries(), Names{kFile});
    EXPECT_EQ(dir.Get(kFile), "beside the program");
    chmod(dir.path().c_str(), 0755);
}

}  // namespace
