// Where a novel is saved: beside a program in a folder of the user's, else in the user's
// download folder; a folder named in the environment or the settings file wins. The check for a
// file of that name, the panel and both its buttons keep to the folder chosen.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "save/novel_file.h"
#include "save_fixture.h"
#include "search/settings.h"
#include "support/permissions.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Unwritable: a folder nobody may write into (no write bits on Linux, a deny entry on Windows).
// System: /usr/bin, or Program Files on Windows; WindowsFolder: the Windows folder itself.
enum class RunFolder { Writable, Unwritable, System, WindowsFolder, NotGbk };
// Valid: a folder of the test's, made at the first save; Deep: one nested past 260 characters;
// Slashes: a drive-letter path written with "/" (Windows); DriveRelative: "C:novels" and
// Rooted: "\\novels", which Windows takes relative to the current drive or folder.
enum class Named { None, Valid, Deep, Slashes, Relative, DriveRelative, Rooted, System };
// Downloads: the user's download folder as the system names it (XDG on Linux, the Downloads
// known folder on Windows).
enum class Lands { Run, XdgDownloads, HomeDownloads, Downloads, EnvFolder, SettingsFolder };

// A system folder that must never be written into.
std::string SystemFolder() { return kWindows ? rt::GetEnv("ProgramFiles") : "/usr/bin"; }
std::string Separator() { return kWindows ? "\\" : "/"; }

class SaveFolderTest : public SaveTest {
protected:
    // user-dirs.dirs in the test's own configuration folder, as the desktop writes it (read on
    // Linux only).
    void PointXdgDownloadsAt(const std::string& folder) {
        fs::create_directories(home.File("config"));
        std::ofstream(home.File("config/user-dirs.dirs"))
            << "# written by the test\nXDG_DOWNLOAD_DIR=\"" << folder << "\"\n";
    }

    // The download folder on Windows is the user's own, shared with every test running at the
    // same time: each test saves its novel under a name of its own there.
    void DownloadedOwnNovel() { Downloaded(2, Gbk(u8"小说") + Name(), Gbk(u8"作者"), part1, part2, part3); }
    std::string Name() const {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string OwnFile() const {
        std::string name = Name();
        for (char& c : name) if (c == '/') c = '_';
        return U8(u8"小说") + name + U8(u8"-作者.txt");
    }
    std::string Fs(const std::string& path) const { return rt::FsPath(path).string(); }

    const std::string kFile = U8(u8"小说-作者.txt");
};

struct FolderCase {
    const char* name;
    RunFolder run;
    bool userDirs;  // user-dirs.dirs names a download folder (Linux)
    Named env;      // SORVANE_SAVE_DIR
    Named settings;
    Lands lands;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const FolderCase kPosixFolderCases[] = {
    {"WritableRunFolder", RunFolder::Writable, true, Named::None, Named::None, Lands::Run},
    {"RunFolderOutsideGbk", RunFolder::NotGbk, true, Named::None, Named::None, Lands::Run},
    {"ReadOnlyRunFolder", RunFolder::Unwritable, true, Named::None, Named::None, Lands::XdgDownloads},
    {"ReadOnlyNoUserDirs", RunFolder::Unwritable, false, Named::None, Named::None, Lands::HomeDownloads},
    {"SystemFolderEvenAsRoot", RunFolder::System, true, Named::None, Named::None, Lands::XdgDownloads},
    {"Environment", RunFolder::Writable, true, Named::Valid, Named::None, Lands::EnvFolder},
    {"DeepEnvironmentFolder", RunFolder::Writable, true, Named::Deep, Named::None, Lands::EnvFolder},
    {"SettingsFile", RunFolder::Unwritable, true, Named::None, Named::Valid, Lands::SettingsFolder},
    {"EnvironmentBeatsSettings", RunFolder::Writable, true, Named::Valid, Named::Valid, Lands::EnvFolder},
    {"RelativeEnvironmentValueIgnored", RunFolder::Writable, true, Named::Relative, Named::Valid,
     Lands::SettingsFolder},
    {"SystemFolderInTheEnvironmentIgnored", RunFolder::Unwritable, true, Named::System, Named::None,
     Lands::XdgDownloads},
    {"RelativeSettingsValueIgnored", RunFolder::Writable, true, Named::None, Named::Relative, Lands::Run},
    {"SystemFolderInTheSettingsIgnored", RunFolder::Writable, true, Named::None, Named::System, Lands::Run},
};

// An installed copy lives in Program Files, so most rows that leave the run folder start there.
const FolderCase kWindowsFolderCases[] = {
    {"WritableRunFolder", RunFolder::Writable, false, Named::None, Named::None, Lands::Run},
    {"RunFolderOutsideGbk", RunFolder::NotGbk, false, Named::None, Named::None, Lands::Run},
    {"UnwritableRunFolder", RunFolder::Unwritable, false, Named::None, Named::None, Lands::Downloads},
    {"ProgramFiles", RunFolder::System, false, Named::None, Named::None, Lands::Downloads},
    {"TheWindowsFolder", RunFolder::WindowsFolder, false, Named::None, Named::None, Lands::Downloads},
    {"Environment", RunFolder::Writable, false, Named::Valid, Named::None, Lands::EnvFolder},
    {"EnvironmentWithSlashes", RunFolder::Writable, false, Named::Slashes, Named::None,
     Lands::EnvFolder},
    {"DeepEnvironmentFolder", RunFolder::System, false, Named::Deep, Named::None, Lands::EnvFolder},
    {"SettingsFile", RunFolder::System, false, Named::None, Named::Valid, Lands::SettingsFolder},
    {"EnvironmentBeatsSettings", RunFolder::Writable, false, Named::Valid, Named::Valid, Lands::EnvFolder},
    {"RelativeEnvironmentValueIgnored", RunFolder::Writable, false, Named::Relative, Named::Valid,
     Lands::SettingsFolder},
    {"DriveRelativeEnvironmentValueIgnored", RunFolder::Writable, false, Named::DriveRelative,
     Named::Valid, Lands::SettingsFolder},
    {"RootedEnvironmentValueIgnored", RunFolder::System, false, Named::Rooted, Named::None,
     Lands::Downloads},
    {"SystemFolderInTheEnvironmentIgnored", RunFolder::System, false, Named::System, Named::None,
     Lands::Downloads},
    {"RelativeSettingsValueIgnored", RunFolder::Writable, false, Named::None, Named::Relative, Lands::Run},
    {"SystemFolderInTheSettingsIgnored", RunFolder::Writable, false, Named::None, Named::System, Lands::Run},
};

class ChoosesTheFolder : public SaveFolderTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ChoosesTheFolder, AndSavesThere) {
    const FolderCase& c = GetParam();
    TempDir run, xdg, named;
    Path runFolder = run.path();
    std::optional<perm::UnwritableFolder> closed;
    if (c.run == RunFolder::NotGbk) {
        runFolder = run.File(U8(u8"Björn"));
        ASSERT_TRUE(fs::create_directory(rt::FsPath(runFolder)));
        // What a conversion through the ANSI code page would make of the name: Linux keeps "?"
        // for a character it cannot convert, Windows' best fit turns "ö" into "o".
        ASSERT_TRUE(fs::create_directory(rt::FsPath(run.File(kWindows ? "Bjorn" : "Bj?rn"))));
    }
    if (c.run == RunFolder::Unwritable) {
        if (kWindows) {
            closed.emplace(run.path());
            if (!closed->Made())
                GTEST_SKIP() << "this user writes into any folder (under Wine run by the superuser, "
                                "a deny entry is kept as permission bits, which the superuser ignores)";
        } else {
            // Linux refuses a folder without write bits even to the superuser.
            fs::permissions(run.path(), fs::perms::owner_write | fs::perms::group_write |
                                            fs::perms::others_write, fs::perm_options::remove);
        }
    }
    if (c.run == RunFolder::System) runFolder = SystemFolder();
    if (c.run == RunFolder::WindowsFolder) runFolder = rt::GetEnv("SystemRoot");
    ASSERT_FALSE(runFolder.empty());
    ASSERT_TRUE(rt::SetRunDirectoryForTests(runFolder));
    if (c.userDirs) PointXdgDownloadsAt(xdg.File("Downloads"));
    const std::string deep = named.File(std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                                        std::string(100, 'f'));
    auto value = [&](Named n, const char* sub) {
        switch (n) {
            case Named::Valid: return named.File(sub);
            case Named::Deep: return deep + "/" + sub;
            case Named::Slashes: {
                std::string path = named.File(sub);
                std::replace(path.begin(), path.end(), '\\', '/');
                return path;
            }
            case Named::Relative: return std::string("novels");
            case Named::DriveRelative: return std::string("C:novels");
            case Named::Rooted: return std::string("\\novels");
            case Named::System: return SystemFolder();
            case Named::None: break;
        }
        return std::string();
    };
    const std::string envValue = value(c.env, "env");
    env::Scoped env("SORVANE_SAVE_DIR", c.env == Named::None ? nullptr : envValue.c_str());
    SetConfiguredSaveDir(value(c.settings, "settings"));

    Path folder;
    switch (c.lands) {
        case Lands::Run: folder = runFolder; break;
        case Lands::XdgDownloads: folder = xdg.File("Downloads"); break;
        case Lands::HomeDownloads: folder = home.File("Downloads"); break;
        case Lands::Downloads: folder = rt::DownloadFolder(); break;
        case Lands::EnvFolder: folder = c.env == Named::Deep ? deep + "/env" : envValue; break;
        case Lands::SettingsFolder: folder = named.File("settings"); break;
    }
    ASSERT_FALSE(folder.empty());
    const std::string file = OwnFile();
    const Path expected = folder + Separator() + file;
    DownloadedOwnNovel();

    const SaveOutcome outcome = SaveAndWait();
    std::ifstream in(rt::FsPath(expected), std::ios::binary);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    in.close();
    std::error_code ec;
    fs::remove(rt::FsPath(expected), ec);  // the download folder is shared: cleared first
    ASSERT_EQ(outcome, SaveOutcome::Saved);
    EXPECT_EQ(saved, Joined());
    EXPECT_EQ(State().SavePath, expected);
    // The message names the whole path written, shown as program text.
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(expected));
    EXPECT_FALSE(fs::exists(rt::FsPath(SystemFolder() + Separator() + file)));
    if (c.run == RunFolder::NotGbk) {
        EXPECT_TRUE(fs::is_empty(rt::FsPath(run.File(kWindows ? "Bjorn" : "Bj?rn"))));
    }
    if (c.lands != Lands::Run) {
        EXPECT_FALSE(fs::exists(rt::FsPath(run.File(file))));
    }
    if (!kWindows && c.lands != Lands::HomeDownloads) {
        EXPECT_FALSE(fs::exists(home.File("Downloads")));
    }
    closed.reset();
    fs::permissions(run.path(), fs::perms::owner_write, fs::perm_options::add);
    SetConfiguredSaveDir("");
    ASSERT_TRUE(rt::SetRunDirectoryForTests(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Rows, ChoosesTheFolder,
                         ::testing::ValuesIn(kWindows ? std::vector<FolderCase>(std::begin(kWindowsFolderCases),
                                                                                std::end(kWindowsFolderCases))
                                                      : std::vector<FolderCase>(std::begin(kPosixFolderCases),
                                                                                std::end(kPosixFolderCases))),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder the user may not write into fails the save, which says so and puts the novel nowhere
// else. On Linux a folder with every write permission bit clear is read-only for everyone, root
// included; on Windows its access rules decide.
TEST_F(SaveFolderTest, AFolderWithoutWritePermissionFailsTheSave) {
    enum class Where { Env, Settings, Downloads };
    struct Case {
        const char* name;
        Where where;
        fs::perms mode;  // Linux: the folder's permissions
    } cases[] = {
        {"named in the environment", Where::Env, fs::perms(0555)},
        {"named in the settings file", Where::Settings, fs::perms(0555)},
        {"the download folder", Where::Downloads, fs::perms(0555)},
        {"no permission at all", Where::Env, fs::perms::none},
    };
    if (kWindows) {
        TempDir probe;
        if (!perm::UnwritableFolder(probe.path()).Made())
            GTEST_SKIP() << "this user writes into any folder (under Wine run by the superuser, a "
                            "deny entry is kept as permission bits, which the superuser ignores)";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows names the download folder itself: it is the user's, and is not made unwritable.
        if (kWindows && (c.where == Where::Downloads || c.mode == fs::perms::none)) continue;
        TempDir xdg, named;
        const std::string folder = named.File("novels");
        ASSERT_TRUE(fs::create_directory(rt::FsPath(folder)));
        std::optional<perm::UnwritableFolder> closed, closedRun;
        if (kWindows) {
            closed.emplace(folder);
            closedRun.emplace(dir.path());
        } else {
            fs::permissions(folder, c.mode);
            // The program's own folder is read-only too, so the download folder is the last resort.
            fs::permissions(dir.path(), fs::perms(0555));
        }
        if (!kWindows) PointXdgDownloadsAt(c.where == Where::Downloads ? folder : xdg.File("Downloads"));
        env::Scoped env("SORVANE_SAVE_DIR", c.where == Where::Env ? folder.c_str() : nullptr);
        SetConfiguredSaveDir(c.where == Where::Settings ? folder : "");
        DownloadedNovel();

        testing::internal::CaptureStderr();
        const SaveOutcome outcome = SaveAndWait();
        const std::string warning = testing::internal::GetCapturedStderr();
        closed.reset();
        closedRun.reset();
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(folder, fs::perms(0755));

        EXPECT_EQ(outcome, SaveOutcome::Failed);
        EXPECT_EQ(Tip(), save_text::Failed());
        EXPECT_TRUE(fs::is_empty(rt::FsPath(folder)));
        EXPECT_TRUE(dir.Entries().empty());
        EXPECT_FALSE(fs::exists(xdg.File("Downloads")));
        EXPECT_FALSE(fs::exists(home.File("Downloads")));
        const std::string what = c.where == Where::Downloads ? "download folder" : "save folder";
        EXPECT_EQ(warning, "sorvane: cannot write into the " + what + " " + folder +
                               " (no write permission)\n");
        SetConfiguredSaveDir("");
    }
}

// The settings file read at start-up names the folder, here one whose name has characters
// outside GBK; the environment still beats it.
TEST_F(SaveFolderTest, TheSettingsFileNamesTheFolder) {
    TempDir novels;
    const std::string conf = kWindows ? "config/Sorvane" : "config/sorvane";
    fs::create_directories(rt::FsPath(home.File(conf)));
    std::ofstream(rt::FsPath(home.File(conf + "/sorvane.conf")))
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

// With the run folder not to be written (read-only on Linux, Program Files on Windows), the file
// found, the panel and both buttons are all in the download folder.
TEST_F(SaveFolderTest, ThePanelAndItsButtonsUseTheChosenFolder) {
    TempDir xdg;
    const std::string downloads = kWindows ? rt::DownloadFolder() : xdg.File("Downloads");
    ASSERT_FALSE(downloads.empty());
    const std::string file = OwnFile();
    const std::string sep = Separator();
    if (kWindows) {
        ASSERT_TRUE(rt::SetRunDirectoryForTests(SystemFolder()));
    } else {
        PointXdgDownloadsAt(downloads);
        ASSERT_TRUE(dir.Put(file, "beside the program"));
        fs::permissions(dir.path(), fs::perms(0555));
    }
    fs::create_directories(rt::FsPath(downloads));
    const Names before = [&] {
        Names names;
        for (const auto& e : fs::directory_iterator(rt::FsPath(downloads)))
            names.push_back(rt::FromFsPath(e.path().filename()));
        return names;
    }();
    {
        std::ofstream(rt::FsPath(downloads + sep + file), std::ios::binary) << "old";
    }
    auto get = [&](const std::string& name) {
        std::ifstream in(rt::FsPath(downloads + sep + name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    DownloadedOwnNovel();
    ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
    EXPECT_EQ(State().SavePath, downloads + sep + file);
    RenameAndWait();
    // The new names in the download folder: the renamed novel, then the file it found.
    const Names renamed = [&] {
        Names names;
        for (const auto& e : fs::directory_iterator(rt::FsPath(downloads))) {
            const std::string name = rt::FromFsPath(e.path().filename());
            if (std::find(before.begin(), before.end(), name) == before.end()) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }();
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[1], file);
    EXPECT_EQ(get(renamed[1]), "old");
    EXPECT_EQ(get(renamed[0]), Joined());
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(downloads + sep + renamed[0]));

    ASSERT_EQ(SaveAndWait(), SaveOutcome::PanelOpened);
    OverwriteAndWait();
    EXPECT_EQ(get(file), Joined());
    EXPECT_EQ(Tip(), save_text::SavedPrefix() + rt::PathToText(downloads + sep + file));
    if (kWindows) {
        EXPECT_FALSE(fs::exists(rt::FsPath(SystemFolder() + sep + file)));
        for (const std::string& name : renamed) fs::remove(rt::FsPath(downloads + sep + name));
        ASSERT_TRUE(rt::SetRunDirectoryForTests(dir.path()));
    } else {
        EXPECT_EQ(dir.Entries(), Names{file});
        EXPECT_EQ(dir.Get(file), "beside the program");
        fs::permissions(dir.path(), fs::perms(0755));
    }
}

}  // namespace
