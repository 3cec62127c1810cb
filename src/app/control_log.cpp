/*
 * Writes each model change the subscription reports to a file opened for appending, as one
 * tab-separated UTF-8 line: control name, property, value. Each line is flushed as it is written.
 * gLogLock guards the file pointer, so a change arriving after StopControlLog has closed the file
 * writes nothing.
 */
#include "app/control_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/controls.h"

namespace ui {
namespace {

std::mutex gLogLock;
std::FILE* gLog = nullptr;
int gSubscription = -1;

// Escaping keeps a text with line breaks or tabs on one line with its fields apart; a tab becomes
// the two characters \t.
std::string Escape(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

void Write(const Change& change) {
    std::string line = TableEntry(change.ctl).name;
    switch (change.prop) {
        case Prop::Text: line += "\ttext\t" + Escape(GbkToUtf8(change.text)); break;
        case Prop::Visible: line += std::string("\tvisible\t") + (change.visible ? "1" : "0"); break;
        case Prop::Width: line += "\twidth\t" + std::to_string(change.width); break;
    }
    line += '\n';
    std::lock_guard lock(gLogLock);
    if (!gLog) return;
    std::fwrite(line.data(), 1, line.size(), gLog);
    std::fflush(gLog);
}

}  // namespace

bool StartControlLog(const std::string& path) {
    // Starting again first closes any open log and drops its subscription, so only one file
    // receives changes.
    StopControlLog();
    std::FILE* f = rt::OpenFile(path, "ab");
    if (!f) return false;
    {
        std::lock_guard lock(gLogLock);
        gLog = f;
    }
    gSubscription = Subscribe(Write);
    return true;
}

void StartControlLogFromEnvironment() {
    const std::string path = rt::GetEnv("SORVANE_CONTROL_LOG");
    // An unset variable leaves logging off; a path that cannot be opened only warns.
    if (!path.empty() && !StartControlLog(path)) {
        std::fprintf(stderr, "sorvane: cannot open control log %s\n", path.c_str());
    }
}

void StopControlLog() {
    if (gSubscription >= 0) {
        Unsubscribe(gSubscription);
        gSubscription = -1;
    }
    std::lock_guard lock(gLogLock);
    if (gLog) {
        std::fclose(gLog);
        gLog = nullptr;
    }
}

}  // namespace ui
