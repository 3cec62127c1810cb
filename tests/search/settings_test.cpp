// The settings file: where it is looked for, each key, the environment beating it, and the
// warnings for values and files that cannot be used.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "search/settings.h"
#include "search_fixture.h"
#include "support/environment.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace srchtest {
namespace {

// Tests SettingsFilePath and LoadSettings against a settings file written into a fresh temporary
// configuration folder for each case. The home folder and the configuration variable are
// redirected through env::Scoped. Before each load, SetSourceBases resets the three source
// addresses to the built-in ones below. Each case then compares SourceABase, SourceBBase,
// SourceCBase and the returned saveDir with the values the case expects. Standard error is
// captured so the warnings can be checked, either by substring or by counting lines. Platform
// differences are held in kWindows and the path constants that follow it.
constexpr const char* kBuiltA = "http://127.0.0.1:18081";
constexpr const char* kBuiltB = "http://127.0.0.1:18082";
constexpr const char* kBuiltC = "http://127.0.0.1:18083";

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
// Where the settings file sits below the user's configuration folder: %APPDATA%\Sorvane on
// Windows, $XDG_CONFIG_HOME/sorvane on Linux.
constexpr const char* kConfigVariable = kWindows ? "APPDATA" : "XDG_CONFIG_HOME";
constexpr const char* kFolder = kWindows ? "Sorvane" : "sorvane";
// The file's path below the configuration folder, with the platform's separator; tests check the
// end of whole paths against it.
constexpr const char* kConfTail = kWindows ? "Sorvane\\sorvane.conf" : "sorvane/sorvane.conf";
constexpr const char* kSeparator = kWindows ? "\\" : "/";
// An absolute folder the settings may name (it need not exist).
const std::string kSrv = kWindows ? "D:\\srv\\" : "/srv/";

class SettingsTest : public ::testing::Test {
protected:
    // Points the home folder at a temporary one and unsets the configuration variable and all
    // three source variables. SettingsFilePath then falls back on the home folder, and only each
    // case's own changes count.
    void SetUp() override {
        env.Change(kWindows ? "USERPROFILE" : "HOME", home.path().c_str());
        env.Change(kConfigVariable, nullptr);
        for (const char* name : {"SORVANE_SOURCE_A", "SORVANE_SOURCE_B", "SORVANE_SOURCE_C"}) {
            env.Change(name, nullptr);
        }
        // Starts from the built-in addresses, so what one test expects does not depend on what an
        // earlier test left behind.
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);
    }
    // LoadSettings changes the source addresses, so they are put back after each test.
    void TearDown() override { SetSourceBases(kBuiltA, kBuiltB, kBuiltC); }

    // Each case reads its own file in a configuration folder of its own.
    void NewConfigFolder() {
        // Replacing the unique_ptr destroys the TempDir of the previous case.
        config = std::make_unique<TempDir>();
        env.Change(kConfigVariable, config->path().c_str());
    }
    // The path LoadSettings should look at, given the configuration variable NewConfigFolder set.
    std::string ConfFile() const { return config->path() + kSeparator + kConfTail; }
    void PutConf(const std::string& bytes) const {
        // create_directories does nothing when the folder already exists, so PutConf may be called
        // more than once for the same folder.
        std::filesystem::create_directories(rt::FsPath(config->path() + "/" + kFolder));
        // ASSERT_TRUE in a helper returns only from the helper; the calling test goes on even if
        // the write failed.
        ASSERT_TRUE(config->Put(std::string(kFolder) + "/sorvane.conf", bytes));
    }

    TempDir home;
    std::unique_ptr<TempDir> config;
    // Declared last, so it is destroyed first: the environment is restored before home and config
    // are destroyed.
    env::Scoped env;
};

TEST_F(SettingsTest, FileIsLookedForInTheUsersConfigFolder) {
    if (kWindows) {
        // Without APPDATA, the shell's roaming application data folder.
        const std::string path = SettingsFilePath();
        EXPECT_TRUE(rt::IsAbsolutePath(path)) << path;
        // The found path must end in kConfTail.
        EXPECT_EQ(path.substr(path.size() - std::string(kConfTail).size()), kConfTail) << path;
        env.Change(kConfigVariable, "Roaming");  // not absolute: not used
        EXPECT_EQ(SettingsFilePath(), path);
    } else {
        // Without XDG_CONFIG_HOME, the path is built under $HOME/.config, which SetUp pointed at
        // the temporary home.
        EXPECT_EQ(SettingsFilePath(), home.path() + "/.config/sorvane/sorvane.conf");
    }
    TempDir config;
    // An absolute configuration folder is used as given.
    env.Change(kConfigVariable, config.path().c_str());
    EXPECT_EQ(SettingsFilePath(), config.path() + kSeparator + kConfTail);
    // A user name outside GBK and the ANSI code pages.
    const std::string bjorn = config.File("Bj\xC3\xB6rn \xCE\xA9");
    env.Change(kConfigVariable, bjorn.c_str());
    // The name must come back byte for byte, followed by the usual tail.
    EXPECT_EQ(SettingsFilePath(), bjorn + kSeparator + kConfTail);
}

TEST_F(SettingsTest, KeysEnvironmentAndWarnings) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no settings file
        std::map<std::string, std::string> env;
        std::string a, b, c, saveDir;
        std::vector<std::string> warnings;  // each must appear on standard error; none: silence
    };
    const std::string h = home.path();
    // The rows show these rules. An environment value beats the file's value for the same source.
    // An invalid value at either level leaves the value from the level below. Empty values count
    // as absent. A malformed file gives the built-in values. A save folder starting with ~ is
    // placed in the home folder SetUp set.
    const Case cases[] = {
        {"missing file", std::nullopt, {}, kBuiltA, kBuiltB, kBuiltC, "", {}},
        {"every key",
         "[sources]\na=https://a.example.test\nb=http://b.example.test:8080/\nc=http://c.example.test\n"
         "[save]\ndir=" + kSrv + "novels\n",
         {},
         "https://a.example.test", "http://b.example.test:8080", "http://c.example.test", kSrv + "novels", {}},
        {"one key", "[sources]\nc=http://127.0.0.1:9000\n", {}, kBuiltA, kBuiltB, "http://127.0.0.1:9000", "", {}},
        {"only the save folder", "[save]\ndir=" + kSrv + "novels\n", {}, kBuiltA, kBuiltB, kBuiltC, kSrv + "novels", {}},
        {"environment beats the file",
         "[sources]\na=https://file.test\nb=https://file.test\n",
         {{"SORVANE_SOURCE_A", "https://env.test"}},
         "https://env.test", "https://file.test", kBuiltC, "", {}},
        {"environment alone", std::nullopt, {{"SORVANE_SOURCE_B", "https://env.test"}},
         kBuiltA, "https://env.test", kBuiltC, "", {}},
        {"invalid file value keeps the built-in address",
         "[sources]\na=ftp://a.example.test\nb=https://b.example.test\n", {},
         kBuiltA, "https://b.example.test", kBuiltC, "", {"a=ftp://a.example.test", kConfTail}},
        {"invalid environment value keeps the file's address", "[sources]\nc=http://c.example.test\n",
         {{"SORVANE_SOURCE_C", "c.example.test"}},
         kBuiltA, kBuiltB, "http://c.example.test", "", {"SORVANE_SOURCE_C=c.example.test"}},
        {"empty values count as absent", "[sources]\na=\n[save]\ndir=\n", {}, kBuiltA, kBuiltB, kBuiltC, "", {}},
        {"blanks around a value", "[sources]\n a = https://a.example.test \n", {},
         "https://a.example.test", kBuiltB, kBuiltC, "", {}},
        {"a folder in the home folder", "[save]\ndir=~/Novels\n", {}, kBuiltA, kBuiltB, kBuiltC, h + "/Novels", {}},
        {"a folder with a comma", "[save]\ndir=" + kSrv + "a,b\n", {}, kBuiltA, kBuiltB, kBuiltC, kSrv + "a,b", {}},
        {"a Chinese folder", "[save]\ndir=" + kSrv + "\xE5\xB0\x8F\xE8\xAF\xB4\n", {}, kBuiltA, kBuiltB, kBuiltC,
         kSrv + "\xE5\xB0\x8F\xE8\xAF\xB4", {}},
        {"a folder outside GBK", "[save]\ndir=" + kSrv + "Bj\xC3\xB6rn\n", {}, kBuiltA, kBuiltB, kBuiltC,
         kSrv + "Bj\xC3\xB6rn", {}},
        {"unknown key warns, the others count", "[sources]\nd=https://d.example.test\na=https://a.example.test\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, "", {"sources/d"}},
        {"malformed file gives the built-in values", "[sources\na=https://a.example.test\n", {},
         kBuiltA, kBuiltB, kBuiltC, "", {kConfTail, "line 1", "built-in"}},
        // Odd but plain input reads as a user would mean it.
        {"byte-order mark and CRLF line ends",
         "\xEF\xBB\xBF[sources]\r\na=https://a.example.test\r\n\r\n[save]\r\ndir=" + kSrv + "n\r\n", {},
         "https://a.example.test", kBuiltB, kBuiltC, kSrv + "n", {}},
        {"indented keys are keys, not continued values",
         "[sources]\n  a=https://a.example.test\n\tb=https://b.example.test\n", {},
         "https://a.example.test", "https://b.example.test", kBuiltC, "", {}},
        {"an indented line without a key is no settings line",
         "[sources]\na=https://a.example.test\n  /more\n", {}, kBuiltA, kBuiltB, kBuiltC, "",
         {"line 3", "built-in"}},
        {"sections and keys in any case", "[Sources]\nA=https://a.example.test\n[SAVE]\nDir=" + kSrv + "n\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, kSrv + "n", {}},
        {"comments; a semicolon inside a value stays",
         "# old sites\n; kept for later\n[sources]\na=https://a.example.test ; new\n[save]\n"
         "dir=" + kSrv + "a;b\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, kSrv + "a;b", {}},
        {"a value in double quotes", "[save]\ndir=\"" + kSrv + "my novels\"\n", {}, kBuiltA, kBuiltB,
         kBuiltC, kSrv + "my novels", {}},
        {"the last of a repeated key counts",
         "[sources]\na=https://old.example.test\na=https://a.example.test\n", {},
         "https://a.example.test", kBuiltB, kBuiltC, "", {}},
        {"a key before any section is unknown", "a=https://a.example.test\n", {}, kBuiltA, kBuiltB,
         kBuiltC, "", {"ignoring unknown setting a\n"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A fresh folder for each case, so a row without a file finds nothing left by the row
        // before.
        NewConfigFolder();
        if (tc.file) PutConf(*tc.file);
        // This scope sits inside the loop, so each row's environment changes are undone before the
        // next row.
        env::Scoped caseEnv;
        for (const auto& [name, value] : tc.env) caseEnv.Change(name.c_str(), value.c_str());
        // The previous row's LoadSettings changed the addresses, so they are reset before this
        // load.
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);

        // CaptureStderr is googletest's internal hook; every warning LoadSettings prints lands in
        // warning.
        testing::internal::CaptureStderr();
        const Settings s = LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();

        EXPECT_EQ(SourceABase(), tc.a);
        EXPECT_EQ(SourceBBase(), tc.b);
        EXPECT_EQ(SourceCBase(), tc.c);
        EXPECT_EQ(s.saveDir, tc.saveDir);
        // A row with no warnings demands complete silence, not just the absence of some text.
        if (tc.warnings.empty()) {
            EXPECT_EQ(warning, "");
        }
        // Each expected warning is checked as a substring, so a row tests only the parts it names,
        // such as the file's path tail or a line number.
        for (const std::string& w : tc.warnings) EXPECT_NE(warning.find(w), std::string::npos) << warning;
    }
}

// A file far larger than any settings file is refused with one line before it is read, and no
// warning repeats a long value or lists keys without end.
TEST_F(SettingsTest, HugeFilesAndLongValuesGiveShortWarnings) {
    // Every padded file begins with a valid key, so the value of a after loading shows whether the
    // file was read.
    const std::string key = "[sources]\na=https://a.example.test\n";
    // Adds a comment line while it fits. The last line is cut to a run of semicolons so the total
    // is exactly size bytes. For example, with size 100 after 93 bytes, it adds six semicolons and
    // a newline.
    auto padded = [&](std::size_t size) {  // the key, then comment lines up to `size` bytes
        std::string bytes = key;
        while (bytes.size() < size) {
            std::string line = "; padding to make the file larger than it needs to be\n";
            if (bytes.size() + line.size() > size)
                line = std::string(size - bytes.size() - 1, ';') + "\n";
            bytes += line;
        }
        return bytes;
    };
    std::string manyKeys = "[sources]\n";
    // 200 unknown keys, k0 to k199. The expected output is 11 lines: ten named warnings and one
    // line that counts the other 190.
    for (int i = 0; i < 200; ++i) manyKeys += "k" + std::to_string(i) + "=1\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::uintmax_t size;  // the file is extended to this many bytes (zeros); 0: as written
        std::string a;
        std::size_t lines;    // lines on standard error
        std::string line;     // one of them, whole ("" for none)
    };
    // The shared tail of the refusal line; its head names the size, for example 65537 for the 64
    // KB limit plus one byte.
    const std::string refused =
        " bytes, more than a settings file may hold (64 KB); using the built-in settings\n";
    // 77 << 20 is 80740352 bytes, most of them zeros added by resize_file, so the size can be
    // reported without the content being read.
    const Case cases[] = {
        {"64 KB is read", padded(64 * 1024), 0, "https://a.example.test", 0, ""},
        {"a byte more is refused", padded(64 * 1024 + 1), 0, kBuiltA, 1, "is 65537" + refused},
        {"77 MB is refused unread", key + "b=", 77 << 20, kBuiltA, 1, "is 80740352" + refused},
        {"a long value is shortened", "[sources]\na=ftp://" + std::string(150, 'x') + "\n", 0,
         kBuiltA, 1,
         "sorvane: ignoring a=ftp://" + std::string(58, 'x') + "... (156 bytes) in [sources] of "},
        {"a long key is shortened", "[sources]\n" + std::string(150, 'k') + "=1\n", 0, kBuiltA, 1,
         "ignoring unknown setting sources/" + std::string(56, 'k') + "... (158 bytes)\n"},
        {"lines too long are left out whole",
         "[sources]\na=https://" + std::string(60000, 'x') + "\nb=" + std::string(300, 'y') +
             "\nc=http://c.example.test\n",
         0, kBuiltA, 1, "ignoring line 2 and 1 more, longer than "},
        {"many unknown keys are counted", manyKeys, 0, kBuiltA, 11,
         "ignoring 190 more unknown settings\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        NewConfigFolder();
        PutConf(tc.bytes);
        // resize_file pads the file with zero bytes; a size of 0 leaves the file as written.
        if (tc.size) std::filesystem::resize_file(rt::FsPath(ConfFile()), tc.size);
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);

        testing::internal::CaptureStderr();
        LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();

        EXPECT_EQ(SourceABase(), tc.a);
        // Each warning ends with a newline, so counting newlines counts warning lines.
        const auto lines = std::count(warning.begin(), warning.end(), '\n');
        EXPECT_EQ(static_cast<std::size_t>(lines), tc.lines) << warning.substr(0, 2000);
        EXPECT_NE(warning.find(tc.line), std::string::npos) << warning.substr(0, 2000);
        // Even the 77 MB file and the 200-key file must give less than 2000 bytes of warnings.
        EXPECT_LT(warning.size(), 2000u);
    }
}

TEST_F(SettingsTest, UnreadableSettingsWarnAndGiveTheBuiltInValues) {
    enum class Kind { Folder, NoReadPermission, Pipe, HeldExclusively };
    struct Case {
        const char* name;
        Kind kind;
        const char* why;
    };
    const Case posixRows[] = {
        {"folder", Kind::Folder, "is a folder"},
        {"no read permission", Kind::NoReadPermission, "cannot be read"},
        // Opening a pipe to read would wait for a writer that never comes.
        {"a pipe", Kind::Pipe, "is not a plain file"},
    };
    // Windows files have no permission bits and its pipes live outside the folders; what stops a
    // reader there is another program that holds the file open without sharing it.
    const Case windowsRows[] = {
        {"folder", Kind::Folder, "is a folder"},
        {"held open by another program", Kind::HeldExclusively, "cannot be read"},
    };
    // Only the rows this platform can produce are run, through a span over one of the two arrays.
    for (const Case& tc : kWindows ? std::span<const Case>(windowsRows) : std::span<const Case>(posixRows)) {
        SCOPED_TRACE(tc.name);
        NewConfigFolder();
        // Declared outside the switch so the exclusive hold lasts until LoadSettings has run. It
        // ends when held is destroyed at the end of the iteration.
        std::optional<perm::HeldExclusively> held;
        switch (tc.kind) {
            case Kind::Folder:
                // A folder is made at the very path of the settings file.
                ASSERT_TRUE(std::filesystem::create_directories(rt::FsPath(ConfFile())));
                break;
            case Kind::NoReadPermission:
#ifndef _WIN32
                // Root reads any file, so the permission case means nothing there.
                if (geteuid() == 0) continue;
                PutConf("[sources]\na=https://a.example.test\n");
                // Mode 0 removes every permission bit, so a user who is not root cannot open the
                // file for reading.
                ASSERT_EQ(chmod(ConfFile().c_str(), 0), 0);
#endif
                break;
            case Kind::Pipe:
#ifndef _WIN32
                // The fifo needs its folder first. This branch is POSIX only, so the folder name
                // is written out with a forward slash.
                std::filesystem::create_directories(config->path() + "/sorvane");
                ASSERT_EQ(mkfifo(ConfFile().c_str(), 0600), 0);
#endif
                break;
            case Kind::HeldExclusively:
                PutConf("[sources]\na=https://a.example.test\n");
                held.emplace(ConfFile());
                // Made() confirms the exclusive hold is in place before the load tries to read.
                ASSERT_TRUE(held->Made());
                break;
        }
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);
        testing::internal::CaptureStderr();
        const Settings s = LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(SourceABase(), kBuiltA);
        EXPECT_EQ(s.saveDir, "");
        // The warning must name the full path, the reason, and that the built-in values are used.
        EXPECT_NE(warning.find(ConfFile()), std::string::npos) << warning;
        EXPECT_NE(warning.find(tc.why), std::string::npos) << warning;
        EXPECT_NE(warning.find("built-in"), std::string::npos) << warning;
    }
}

}  // namespace
}  // namespace srchtest
