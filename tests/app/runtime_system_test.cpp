// The environment and the user's folders: what the rest of the program asks the platform for.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "app/runtime.h"
#include "support/environment.h"

namespace {

#ifdef _WIN32
// Chooses each test's rows and expected values; it is a constant rather than #ifdef blocks, so the
// rows for both platforms are compiled everywhere.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Returns the bytes of a u8 literal unchanged, its char8_t elements reinterpreted, so the
// expectations compare raw UTF-8.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Environment, ValuesArriveAsUtf8) {
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"ascii", "/tmp/novels"},
        {"chinese", U8(u8"小说")},
        {"outside GBK and the ANSI code pages", U8(u8"C:\\Users\\Björn\\Ωmega 🙂")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env::Scoped env("SORVANE_TEST_VALUE", c.value.c_str());
        EXPECT_EQ(rt::GetEnv("SORVANE_TEST_VALUE"), c.value);
    }
    // env::Scoped sets the variable only for one pass of the loop, so it is unset again here. An
    // unset variable must read as empty, not as the last value set.
    EXPECT_EQ(rt::GetEnv("SORVANE_TEST_VALUE"), "");
}

TEST(Paths, AbsoluteOrNot) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // On POSIX only a leading "/" makes a path absolute, so a drive path such as "C:\x" is
    // relative there.
    const Case posixRows[] = {
        {"/", true}, {"/home/me", true}, {"home/me", false}, {"~/x", false},
        {"", false}, {"C:\\x", false},
    };
    // On Windows a path needs a drive letter and a separator, as in "C:\Users" or "c:/Users", or a
    // "\\server\share" start. "C:", "C:Users" and a path that starts with a single separator are
    // not absolute.
    const Case windowsRows[] = {
        {"C:\\Users", true}, {"c:/Users", true},      {"\\\\server\\share", true},
        {"C:", false},       {"C:Users", false},      {"\\Users", false},
        {"Users", false},    {"", false},             {"/home/me", false},
    };
    // std::span views either array whatever its length, so one loop checks the current platform's
    // rows.
    for (const Case& c : kWindows ? std::span<const Case>(windowsRows) : std::span<const Case>(posixRows))
        EXPECT_EQ(rt::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Paths, HomeIsExpanded) {
    const char* home = kWindows ? "USERPROFILE" : "HOME";
    const std::string me = kWindows ? U8(u8"C:\\Users\\Björn") : U8(u8"/home/björn");
    env::Scoped env(home, me.c_str());
    // Only a "~" that stands alone or is followed by a separator becomes the home folder, with the
    // rest appended unchanged. "~me" and a "~" later in the path are left as written.
    struct Case {
        std::string path;
        std::string expanded;
    } cases[] = {
        {"~", me},
        {"~/novels", me + "/novels"},
        {"~me/novels", "~me/novels"},
        {"/srv/~", "/srv/~"},
        {"", ""},
        // Only Windows writes "~\".
        {"~\\novels", kWindows ? me + "\\novels" : "~\\novels"},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::ExpandHome(c.path), c.expanded) << c.path;
}

TEST(Folders, SystemFoldersAreKnownByTheirRealPath) {
    struct Case {
        const char* path;
        bool system;
    };
    // Paths are compared after ".." is folded, so "/usr/bin/../../usr/bin" and "/tmp/../opt/x"
    // count as system folders. A prefix must end at a separator: "/optional" and "/usrx" do not
    // count.
    const Case posixRows[] = {
        {"/", true},          {"/usr/bin", true},        {"/usr/local/bin", true},
        {"/bin", true},       {"/usr/games", true},      {"/opt", true},
        {"/opt/sorvane/bin", true}, {"/usr/bin/../../usr/bin", true}, {"/tmp/../opt/x", true},
        {"/home/me", false},  {"/tmp", false},           {"/optional", false},
        {"/usrx", false},     {"/root/Downloads", false},
    };
    // Wine's folders are those of an English Windows; the checks go through the shell's known
    // folders, so another language's names are found the same way.
    const Case windowsRows[] = {
        {"C:\\Program Files", true},
        {"C:\\Program Files\\Sorvane", true},
        {"c:\\program files (x86)\\sorvane\\", true},
        {"C:/Program Files/Sorvane", true},
        {"C:\\WINDOWS\\system32", true},
        {"C:\\Windows", true},
        {"C:\\Users\\me\\..\\..\\Windows\\Temp", true},
        {"C:\\Program Files Extra", false},
        {"C:\\Windows.old", false},
        {"C:\\Users\\Björn\\Novels", false},
        {"C:\\Program Files\\..\\Users\\me", false},
        {"D:\\Sorvane", false},
    };
    // On Windows the match ignores letter case, separator style and a trailing separator.
    // "C:\Program Files Extra" and "C:\Windows.old" show that a name must match whole.
    for (const Case& c : kWindows ? std::span<const Case>(windowsRows) : std::span<const Case>(posixRows))
        EXPECT_EQ(rt::IsSystemFolder(c.path), c.system) << c.path;
    if (kWindows) {
        // Per-user installers put programs in %LOCALAPPDATA%\Programs, which need not exist yet;
        // the user's other folders there are the user's.
        const std::string local = rt::GetEnv("LOCALAPPDATA");
        // LOCALAPPDATA is read from the real environment, not set by the test; the rows below only
        // mean something when it is an absolute path.
        ASSERT_TRUE(rt::IsAbsolutePath(local)) << local;
        const struct {
            std::string path;
            bool system;
        } userRows[] = {
            {local + "\\Programs", true},
            {local + "\\Programs\\Sorvane", true},
            {local + "\\programs\\sorvane\\", true},
            {local + "\\Programs Extra", false},
            {local + "\\Sorvane", false},
            {local, false},
        };
        for (const auto& c : userRows) EXPECT_EQ(rt::IsSystemFolder(c.path), c.system) << c.path;
    }
}

TEST(Folders, ProgramFoldersFollowTheEnvironment) {
    if (kWindows) {
        env::Scoped roaming("APPDATA", U8(u8"C:\\Users\\Björn\\AppData\\Roaming").c_str());
        env::Scoped local("LOCALAPPDATA", U8(u8"C:\\Users\\Björn\\AppData\\Local").c_str());
        // Each folder is the environment's base folder with the program's folder appended:
        // capitalised on Windows, lower case under XDG. The download folder depends on the
        // machine, so only its form is checked.
        EXPECT_EQ(rt::ConfigFolder(), U8(u8"C:\\Users\\Björn\\AppData\\Roaming\\Sorvane"));
        EXPECT_EQ(rt::CacheFolder(), U8(u8"C:\\Users\\Björn\\AppData\\Local\\Sorvane"));
    } else {
        env::Scoped config("XDG_CONFIG_HOME", U8(u8"/home/björn/.config").c_str());
        env::Scoped cache("XDG_CACHE_HOME", U8(u8"/home/björn/.cache").c_str());
        EXPECT_EQ(rt::ConfigFolder(), U8(u8"/home/björn/.config/sorvane"));
        EXPECT_EQ(rt::CacheFolder(), U8(u8"/home/björn/.cache/sorvane"));
    }
    EXPECT_TRUE(rt::IsAbsolutePath(rt::DownloadFolder())) << rt::DownloadFolder();
}

}  // namespace
