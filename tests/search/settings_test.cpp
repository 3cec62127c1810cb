// The settings file: where it is looked for, each key, the environment beating it, and the
// warnings for values and files that cannot be used.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "search/settings.h"
#include "search_fixture.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace srchtest {
namespace {

constexpr const char* kBuiltA = "http://127.0.0.1:18081";
constexpr const char* kBuiltB = "http://127.0.0.1:18082";
constexpr const char* kBuiltC = "http://127.0.0.1:18083";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.Change("HOME", home.path().c_str());
        env.Change("XDG_CONFIG_HOME", nullptr);
        for (const char* name : {"SORVANE_SOURCE_A", "SORVANE_SOURCE_B", "SORVANE_SOURCE_C"}) {
            env.Change(name, nullptr);
        }
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);
    }
    void TearDown() override { SetSourceBases(kBuiltA, kBuiltB, kBuiltC); }

    // Each case reads its own file in a configuration folder of its own.
    void NewConfigFolder() {
        config = std::make_unique<TempDir>();
        env.Change("XDG_CONFIG_HOME", config->path().c_str());
    }
    std::string ConfFile() const { return config->path() + "/sorvane/sorvane.conf"; }
    void PutConf(const std::string& bytes) const {
        std::filesystem::create_directories(config->path() + "/sorvane");
        ASSERT_TRUE(config->Put("sorvane/sorvane.conf", bytes));
    }

    TempDir home;
    std::unique_ptr<TempDir> config;
    env::Scoped env;
};

TEST_F(SettingsTest, FileIsLookedForInTheUsersConfigFolder) {
    EXPECT_EQ(SettingsFilePath(), home.path() + "/.config/sorvane/sorvane.conf");
    TempDir config;
    env.Change("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(SettingsFilePath(), config.path() + "/sorvane/sorvane.conf");
}

TEST_F(SettingsTest, KeysEnvironmentAndWarnings) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no settings file
        std::map<std::string, std::string> env;
        std::string a, b, c, saveDir;
        std::vector<std::string> warnings;  // each must appear on standard error; none: silence
    };
    const std::string h = home.path();
    const Case cases[] = {
        {"missing file", nullptr, {}, kBuiltA, kBuiltB, kBuiltC, "", {}},
        {"every key",
         "[sources]\na=https://a.example.test\nb=http://b.example.test:8080/\nc=http://c.example.test\n"
         "[save]\ndir=/srv/novels\n",
         {},
         "https://a.example.test", "http://b.example.test:8080", "http://c.example.test", "/srv/novels", {}},
        {"one key", "[sources]\nc=http://127.0.0.1:9000\n", {}, kBuiltA, kBuiltB, "http://127.0.0.1:9000", "", {}},
        {"only the save folder", "[save]\ndir=/srv/novels\n", {}, kBuiltA, kBuiltB, kBuiltC, "/srv/novels", {}},
        {"environment beats the file",
         "[sources]\na=https://file.test\nb=https://file.test\n",
         {{"SORVANE_SOURCE_A", "https://env.test"}},
         "https://env.test", "https://file.test", kBuiltC, "", {}},
        {"environment alone", nullptr, {{"SORVANE_SOURCE_B", "https://env.test"}},
         kBuiltA, "https://env.test", kBuiltC, "", {}},
        {"invalid file value keeps the built-in address",
         "[sources]\na=ftp://a.example.test\nb=https://b.example.test\n", {},
         kBuiltA, "https://b.example.test", kBuiltC, "", {"a=ftp://a.example.test", "sorvane/sorvane.conf"}},
        {"invalid environment value keeps the file's address", "[sources]\nc=http://c.example.test\n",
         {{"SORVANE_SOURCE_C", "c.example.test"}},
         kBuiltA, kBuiltB, "http://c.example.test", "", {"SORVANE_SOURCE_C=c.example.test"}},
        {"empty values count as absent", "[sources]\na=\n[save]\ndir=\n", {}, kBuiltA, kBuiltB, kBuiltC, "", {}},
        {"blanks around a value", "[sources]\n a = https://a.example.test \n", {},
         "https://a.example.test", kBuiltB, kBuiltC, "", {}},
        {"a folder in the home folder", "[save]\ndir=~/Novels\n", {}, kBuiltA, kBuiltB, kBuiltC, h + "/Novels", {}},
        {"a folder with a comma", "[save]\ndir=/srv/a,b\n", {}, kBuiltA, kBuiltB, kBuiltC, "/srv/a,b", {}},
        {"a Chinese folder", "[save]\ndir=/srv/\xE5\xB0\x8F\xE8\xAF\xB4\n", {}, kBuiltA, kBuiltB, kBuiltC,
         "/srv/\xE5\xB0\x8F\xE8\xAF\xB4", {}},
        {"unknown key warns, the others count", "[sources]\nd=https://d.example.test\na=https://a.example.test\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, "", {"sources/d"}},
        {"malformed file gives the built-in values", "[sources\na=https://a.example.test\n", {},
         kBuiltA, kBuiltB, kBuiltC, "", {"sorvane/sorvane.conf", "line 1", "built-in"}},
        // Odd but plain input reads as a user would mean it.
        {"byte-order mark and CRLF line ends",
         "\xEF\xBB\xBF[sources]\r\na=https://a.example.test\r\n\r\n[save]\r\ndir=/srv/n\r\n", {},
         "https://a.example.test", kBuiltB, kBuiltC, "/srv/n", {}},
        {"indented keys are keys, not continued values",
         "[sources]\n  a=https://a.example.test\n\tb=https://b.example.test\n", {},
         "https://a.example.test", "https://b.example.test", kBuiltC, "", {}},
        {"an indented line without a key is no settings line",
         "[sources]\na=https://a.example.test\n  /more\n", {}, kBuiltA, kBuiltB, kBuiltC, "",
         {"line 3", "built-in"}},
        {"sections and keys in any case", "[Sources]\nA=https://a.example.test\n[SAVE]\nDir=/srv/n\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, "/srv/n", {}},
        {"comments; a semicolon inside a value stays",
         "# old sites\n; kept for later\n[sources]\na=https://a.example.test ; new\n[save]\n"
         "dir=/srv/a;b\n",
         {}, "https://a.example.test", kBuiltB, kBuiltC, "/srv/a;b", {}},
        {"a value in double quotes", "[save]\ndir=\"/srv/my novels\"\n", {}, kBuiltA, kBuiltB,
         kBuiltC, "/srv/my novels", {}},
        {"the last of a repeated key counts",
         "[sources]\na=https://old.example.test\na=https://a.example.test\n", {},
         "https://a.example.test", kBuiltB, kBuiltC, "", {}},
        {"a key before any section is unknown", "a=https://a.example.test\n", {}, kBuiltA, kBuiltB,
         kBuiltC, "", {"ignoring unknown setting a\n"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        NewConfigFolder();
        if (tc.file) PutConf(tc.file);
        env::Scoped caseEnv;
        for (const auto& [name, value] : tc.env) caseEnv.Change(name.c_str(), value.c_str());
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);

        testing::internal::CaptureStderr();
        const Settings s = LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();

        EXPECT_EQ(SourceABase(), tc.a);
        EXPECT_EQ(SourceBBase(), tc.b);
        EXPECT_EQ(SourceCBase(), tc.c);
        EXPECT_EQ(s.saveDir, tc.saveDir);
        if (tc.warnings.empty()) {
            EXPECT_EQ(warning, "");
        }
        for (const std::string& w : tc.warnings) EXPECT_NE(warning.find(w), std::string::npos) << warning;
    }
}

// A file far larger than any settings file is refused with one line before it is read, and no
// warning repeats a long value or lists keys without end.
TEST_F(SettingsTest, HugeFilesAndLongValuesGiveShortWarnings) {
    const std::string key = "[sources]\na=https://a.example.test\n";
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
    for (int i = 0; i < 200; ++i) manyKeys += "k" + std::to_string(i) + "=1\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::uintmax_t size;  // the file is extended to this many bytes (zeros); 0: as written
        std::string a;
        std::size_t lines;    // lines on standard error
        std::string line;     // one of them, whole ("" for none)
    };
    const std::string refused =
        " bytes, more than a settings file may hold (64 KB); using the built-in settings\n";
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
        if (tc.size) std::filesystem::resize_file(ConfFile(), tc.size);
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);

        testing::internal::CaptureStderr();
        LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();

        EXPECT_EQ(SourceABase(), tc.a);
        const auto lines = std::count(warning.begin(), warning.end(), '\n');
        EXPECT_EQ(static_cast<std::size_t>(lines), tc.lines) << warning.substr(0, 2000);
        EXPECT_NE(warning.find(tc.line), std::string::npos) << warning.substr(0, 2000);
        EXPECT_LT(warning.size(), 2000u);
    }
}

TEST_F(SettingsTest, UnreadableSettingsWarnAndGiveTheBuiltInValues) {
    enum class Kind { Folder, NoReadPermission, Pipe };
    struct Case {
        const char* name;
        Kind kind;
        const char* why;
    };
    const Case cases[] = {
        {"folder", Kind::Folder, "is a folder"},
        {"no read permission", Kind::NoReadPermission, "cannot be read"},
        // Opening a pipe to read would wait for a writer that never comes.
        {"a pipe", Kind::Pipe, "is not a plain file"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        NewConfigFolder();
        switch (tc.kind) {
            case Kind::Folder:
                ASSERT_TRUE(std::filesystem::create_directories(ConfFile()));
                break;
            case Kind::NoReadPermission:
                // Root reads any file, so the permission case means nothing there.
                if (geteuid() == 0) continue;
                PutConf("[sources]\na=https://a.example.test\n");
                ASSERT_EQ(chmod(ConfFile().c_str(), 0), 0);
                break;
            case Kind::Pipe:
                std::filesystem::create_directories(config->path() + "/sorvane");
                ASSERT_EQ(mkfifo(ConfFile().c_str(), 0600), 0);
                break;
        }
        SetSourceBases(kBuiltA, kBuiltB, kBuiltC);
        testing::internal::CaptureStderr();
        const Settings s = LoadSettings();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(SourceABase(), kBuiltA);
        EXPECT_EQ(s.saveDir, "");
        EXPECT_NE(warning.find(ConfFile()), std::string::npos) << warning;
        EXPECT_NE(warning.find(tc.why), std::string::npos) << warning;
        EXPECT_NE(warning.find("built-in"), std::string::npos) << warning;
    }
}

}  // namespace
}  // namespace srchtest
