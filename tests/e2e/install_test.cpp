// The program as a package installs it: `cmake --install` into a prefix that is then made
// read-only, and the installed program started from there by a user with a fresh home folder.
// It finds its sites through the settings file, and, since it may not write beside itself,
// saves the novel into the user's download folder.

#include <sys/stat.h>

#include <algorithm>

#include "e2e_harness.h"
#include "support/chapter_pages.h"
#include "support/demo_library.h"
#include "support/fake_site.h"

namespace {

using namespace e2e;

// Takes every write permission away below `root`, as an installed system folder has none.
void MakeReadOnly(const fs::path& root) {
    std::vector<fs::path> all{root};
    for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
    for (const auto& p : all) {
        if (!fs::is_symlink(p)) {
            fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
    }
}

// Every file below `root` with its size, to show that nothing was written there.
std::vector<std::string> Listing(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(e.path(), root).string() +
                        (e.is_regular_file() ? " " + std::to_string(e.file_size()) : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Installed : public ProgramOnDisplay {
protected:
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        if (HasFatalFailure()) return;
        fake::InstallDemoLibrary(a_, b_, c_);
    }

    fake::FakeSite a_, b_, c_;
};

TEST_F(Installed, FromAReadOnlyPrefixSearchesDownloadsAndSavesIntoTheDownloadFolder) {
    const fs::path prefix = fs::path(dir_.path()) / "prefix";
    const std::string out = RunCommand({"sh", "-c",
                                        "\"$0\" --install \"$1\" --prefix \"$2\" >/dev/null 2>&1 && echo installed",
                                        CMAKE_COMMAND, BUILD_DIR, prefix.string()});
    ASSERT_EQ(out, "installed\n");
    for (const char* file : {"bin/sorvane", "bin/sorvane-demo-sites", "share/applications/sorvane.desktop",
                             "share/icons/hicolor/scalable/apps/sorvane.svg", "share/man/man1/sorvane.1.gz",
                             "share/man/man1/sorvane-demo-sites.1.gz", "share/doc/sorvane/copyright",
                             "share/doc/sorvane/changelog.Debian.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }
    MakeReadOnly(prefix);
    const std::vector<std::string> installed = Listing(prefix);

    // A new user: a home folder with a download folder of its own naming and a settings file
    // that points the sources at the demo library.
    const fs::path home = fs::path(dir_.path()) / "home";
    const fs::path downloads = home / "Novel downloads";
    fs::create_directories(home / ".config" / "sorvane");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Novel downloads\"\n";
    std::ofstream(home / ".config" / "sorvane" / "sorvane.conf")
        << "[sources]\na=" << a_.Base() << "\nb=" << b_.Base() << "\nc=" << c_.Base() << "\n";

    exe_ = prefix / "bin" / "sorvane";
    // Nothing from the environment of the test run may choose the sites or the folders.
    LaunchProgram("", "", "",
                  {"HOME=" + home.string(), "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                   "SORVANE_SAVE_DIR="});
    if (HasFatalFailure()) return;

    const fake::Novel* novel = nullptr;
    for (const auto& shelved : fake::DemoLibrary())
        if (shelved.novel.name == "Silent Harbor") novel = &shelved.novel;
    ASSERT_NE(novel, nullptr);
    const Text expected = fake::ExpectedRecords(*novel, 1, static_cast<int>(novel->chapters.size()));

    ASSERT_NO_FATAL_FAILURE(SearchAndShowSourceA("Silent Harbor"));

    ClearLog();
    ClickControl(8, 495, 240, 30);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "保存"));
    ClickControl(256, 457, 56, 68);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "搜索"));

    const fs::path saved = downloads / ("Silent Harbor-" + novel->author + ".txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadAll(saved), expected);
    EXPECT_EQ(Listing(prefix), installed);
    // The tip label tells the user where the file went.
    EXPECT_NE(ReadAll(controlLog_).find(saved.string()), std::string::npos) << ReadAll(controlLog_);

    ClickControl(296, 4, 20, 20);
    const auto status = WaitExit(app_, std::chrono::seconds(10));
    exited_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "the program did not exit";
    EXPECT_EQ(*status, 0);
}

}  // namespace
