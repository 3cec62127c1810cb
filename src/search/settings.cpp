#include "search/settings.h"

#include <ini.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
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

// Why the file at `path` holds no settings, with its bytes in `bytes` when it does; an empty
// reason and no bytes for a file that is not there.
std::string ReadWhole(const std::string& path, std::string& bytes) {
    std::string error;
    switch (rt::ReadSmallFile(path, kMaxSettingsBytes, bytes, &error)) {
        case rt::ReadResult::Read:
        case rt::ReadResult::Missing:
            return {};
        case rt::ReadResult::Folder:
            return "is a folder, not a settings file";
        case rt::ReadResult::NotPlain:
            // A pipe or a device would be read without end, or wait for a writer that never comes.
            return "is not a plain file";
        case rt::ReadResult::TooLarge: {
            const std::int64_t size = rt::FileSize(path);
            return "is " + std::to_string(size < 0 ? static_cast<std::int64_t>(bytes.size()) : size) +
                   " bytes, more than a settings file may hold (" +
                   std::to_string(kMaxSettingsBytes / 1024) + " KB)";
        }
        case rt::ReadResult::Failed:
            break;
    }
    return error.empty() ? "cannot be read" : "cannot be read (" + error + ")";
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
    if (!line.empty()) std::memcpy(buffer, line.data(), line.size());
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
        r.settings.saveDir = rt::ExpandHome(v);
    } else {
        r.unknown.push_back(*section ? std::string(section) + "/" + name : std::string(name));
    }
    return 1;
}

}  // namespace

std::string SettingsFilePath() { return rt::ConfigFolder() + rt::PathSeparator() + "sorvane.conf"; }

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
