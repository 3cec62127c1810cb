// The environment and the user's folders: what the rest of the program asks the platform for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "app/runtime.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Sets an environment variable from UTF-8 for the test's lifetime (wide on Windows, so the value
// does not pass through the ANSI code page on its way in either).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        const std::string old = rt::GetEnv(name_.c_str());
        had_ = !old.empty();
        old_ = old;
        Set(value);
    }
    ~ScopedEnv() { had_ ? Set(old_) : Set(""); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::string& value) {
#ifdef _WIN32
        const std::wstring name = std::filesystem::path(std::u8string(name_.begin(), name_.end())).wstring();
        const std::wstring wide = std::filesystem::path(std::u8string(value.begin(), value.end())).wstring();
        _wputenv_s(name.c_str(), wide.c_str());
#else
        value.empty() ? unsetenv(name_.c_str()) : setenv(name_.c_str(), value.c_str(), 1);
#endif
    }
    std::string name_;
    std::string old_;
    bool had_ = false;
};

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
        ScopedEnv env("SORVANE_TEST_VALUE", c.value);
        EXPECT_EQ(rt::GetEnv("SORVANE_TEST_VALUE"), c.value);
    }
    EXPECT_EQ(rt::GetEnv("SORVANE_TEST_VALUE"), "");
}

TEST(Paths, AbsoluteOrNot) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case posixRows[] = {
        {"/", true}, {"/home/me", true}, {"home/me", false}, {"~/x", false},
        {"", false}, {"C:\\x", false},
    };
    const Case windowsRows[] = {
        {"C:\\Users", true}, {"c:/Users", true},      {"\\\\server\\share", true},
        {"C:", false},       {"C:Users", false},      {"\\Users", false},
        {"Users", false},    {"", false},             {"/home/me", false},
    };
    for (const Case& c : kWindows ? std::span<const Case>(windowsRows) : std::span<const Case>(posixRows))
        EXPECT_EQ(rt::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Paths, HomeIsExpanded) {
    const char* home = kWindows ? "USERPROFILE" : "HOME";
    const std::string me = kWindows ? U8(u8"C:\\Users\\Björn") : U8(u8"/home/björn");
    ScopedEnv env(home, me);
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
    for (const Case& c : kWindows ? std::span<const Case>(windowsRows) : std::span<const Case>(posixRows))
        EXPECT_EQ(rt::IsSystemFolder(c.path), c.system) << c.path;
    if (kWindows) {
        // Per-user installers put programs in %LOCALAPPDATA%\Programs, which need not exist yet;
        // the user's other folders there are the user's.
        const std::string local = rt::GetEnv("LOCALAPPDATA");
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
        ScopedEnv roaming("APPDATA", U8(u8"C:\\Users\\Björn\\AppData\\Roaming"));
        ScopedEnv local("LOCALAPPDATA", U8(u8"C:\\Users\\Björn\\AppData\\Local"));
        EXPECT_EQ(rt::ConfigFolder(), U8(u8"C:\\Users\\Björn\\AppData\\Roaming\\Sorvane"));
        EXPECT_EQ(rt::CacheFolder(), U8(u8"C:\\Users\\Björn\\AppData\\Local\\Sorvane"));
    } else {
        ScopedEnv config("XDG_CONFIG_HOME", U8(u8"/home/björn/.config"));
        ScopedEnv cache("XDG_CACHE_HOME", U8(u8"/home/björn/.cache"));
        EXPECT_EQ(rt::ConfigFolder(), U8(u8"/home/björn/.config/sorvane"));
        EXPECT_EQ(rt::CacheFolder(), U8(u8"/home/björn/.cache/sorvane"));
    }
    EXPECT_TRUE(rt::IsAbsolutePath(rt::DownloadFolder())) << rt::DownloadFolder();
}

}  // namespace
