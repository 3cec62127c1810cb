#include "search/settings.h"

#include <ini.h>

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "save/novel_file.h"

namespace {

// A settings file is a few short lines. A file far larger is no settings file, and reading it
// would hold up the window's start for nothing.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
// Unknown keys past this many are counted, not listed one by one.
constexpr std::size_t kListedUnknownKeys = 10;

void Warn(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "sorvane: %s: %s; using the built-in settings\n", path.c_str(),
                 why.c_str());
}

// The user's configuration folder as file-system bytes. The only part of the settings that asks
// the platform.
std::string ConfigFolder() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QFile::encodeName(config).toStdString();
}

// Why the file at `path` holds no settings, with its bytes in `bytes` when it does; an empty
// reason and no bytes for a file that is not there.
std::string ReadWhole(const std::string& path, std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return {};
    if (st.type() == fs::file_type::directory) return "is a folder, not a settings file";
    // A pipe or a device would be read without end, or wait for a writer that never comes.
    if (!ec && st.type() != fs::file_type::regular) return "is not a plain file";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string("cannot be read (") + std::strerror(errno) + ")";
    // One byte past the limit tells a file that is too large, however large it is.
    bytes.resize(kMaxSettingsBytes + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "cannot be read";
    if (bytes.size() > kMaxSettingsBytes) {
        const auto size = fs::file_size(path, ec);
        return "is " + std::to_string(ec ? bytes.size() : size) +
               " bytes, more than a settings file may hold (" +
               std::to_string(kMaxSettingsBytes / 1024) + " KB)";
    }
    return {};
}

// What the reading of one file gathers.
struct Reading {
    std::string_view rest;            // the bytes the reader has not handed to inih yet
    int line = 0;                     // the number of the line handed over last
    int maxLine = 0;                  // the longest line inih takes, in bytes
    std::vector<int> longLines;       // lines too long for inih, left out
    std::vector<std::string> unknown;  // keys the program does not know, as section/key
    Settings settings;
};

// Hands inih one line at a time. A line too long for inih's buffer is left out whole (and
// reported), so that no part of it is taken for a line of its own. Blanks before a key are
// dropped: an indented key is a key, not the continuation of the value above.
char* NextLine(char* buffer, int size, void* stream) {
    Reading& r = *static_cast<Reading*>(stream);
    if (r.rest.empty()) return nullptr;
    const std::size_t end = r.rest.find('\n');
    std::string_view line = r.rest.substr(0, end);
    r.rest.remove_prefix(end == std::string_view::npos ? r.rest.size() : end + 1);
    ++r.line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    r.maxLine = size - 2;  // room for the line end and the terminating zero
    if (static_cast<int>(line.size()) > r.maxLine) {
        r.longLines.push_back(r.line);
        line = {};
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\n';
    buffer[line.size() + 1] = '\0';
    return buffer;
}

std::string Lower(const char* s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A value written in double quotes, as many write a folder with blanks, is the text inside them.
std::string Unquoted(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// "~" and "~/..." as a shell would read them, since users write folders that way.
std::string ExpandHome(const std::string& dir) {
    const char* home = std::getenv("HOME");
    if (!home || (dir != "~" && dir.rfind("~/", 0) != 0)) return dir;
    return home + dir.substr(1);
}

// Sections and keys are read in any letter case.
int OnValue(void* user, const char* section, const char* name, const char* value) {
    Reading& r = *static_cast<Reading*>(user);
    const std::string where = Lower(section) + "/" + Lower(name);
    const std::string v = Unquoted(value);
    if (where == "sources/a") {
        r.settings.sources.a = v;
    } else if (where == "sources/b") {
        r.settings.sources.b = v;
    } else if (where == "sources/c") {
        r.settings.sources.c = v;
    } else if (where == "save/dir") {
        r.settings.saveDir = ExpandHome(v);
    } else {
        r.unknown.push_back(*section ? std::string(section) + "/" + name : std::string(name));
    }
    return 1;
}

}  // namespace

std::string SettingsFilePath() { return ConfigFolder() + "/sorvane/sorvane.conf"; }

Settings ReadSettingsFile(const std::string& path) {
    std::string bytes;
    if (const std::string why = ReadWhole(path, bytes); !why.empty()) {
        Warn(path, why);
        return {};
    }
    Reading r;
    r.rest = bytes;
    if (const int bad = ini_parse_stream(NextLine, &r, OnValue, &r); bad != 0) {
        Warn(path, "line " + std::to_string(bad) + " is not a [section] or a key=value line");
        return {};
    }
    if (!r.longLines.empty()) {
        const std::string more = r.longLines.size() == 1
                                     ? std::string()
                                     : " and " + std::to_string(r.longLines.size() - 1) + " more";
        std::fprintf(stderr, "sorvane: %s: ignoring line %d%s, longer than %d bytes\n",
                     path.c_str(), r.longLines[0], more.c_str(), r.maxLine);
    }
    for (std::size_t i = 0; i < r.unknown.size() && i < kListedUnknownKeys; ++i) {
        std::fprintf(stderr, "sorvane: %s: ignoring unknown setting %s\n", path.c_str(),
                     rt::ValueForMessage(r.unknown[i]).c_str());
    }
    if (r.unknown.size() > kListedUnknownKeys) {
        std::fprintf(stderr, "sorvane: %s: ignoring %zu more unknown settings\n", path.c_str(),
                     r.unknown.size() - kListedUnknownKeys);
    }
    return r.settings;
}

Settings LoadSettings() {
    const std::string path = SettingsFilePath();
    const Settings s = ReadSettingsFile(path);
    LoadSourceBases(s.sources, path);
    SetConfiguredSaveDir(s.saveDir);
    return s;
}
