#include "search/source_run.h"

#include <cstdio>
#include <mutex>

#include "net/charset.h"
#include "net/http.h"
#include "search/messages.h"
#include "search/search_shared.h"

namespace srch {
namespace {

constexpr int kSources = 3;

// The newest search whose sources have begun, and how its sources fared so far.
struct Outcome {
    int search = 0;
    int ended = 0;
    bool answered = false;
};
std::mutex gLock;
Outcome gOutcome;  // guarded by gLock

// No exchange took place at all: nothing listens, the name does not resolve, the connection
// or the answer never came, or no secure channel could be made.
bool NoAnswer(HttpError e) {
    return e == HttpError::Connect || e == HttpError::Timeout || e == HttpError::Tls;
}

}  // namespace

SourceRun::SourceRun(int searchNumber, char name, Text base)
    : search_(searchNumber), name_(name), base_(std::move(base)) {
    std::lock_guard lock(gLock);
    // Search numbers only grow: the first source of a newer search starts a new count.
    if (search_ > gOutcome.search) gOutcome = Outcome{search_, 0, false};
}

SourceRun::~SourceRun() {
    bool noneAnswered = false;
    {
        std::lock_guard lock(gLock);
        if (gOutcome.search != search_) return;
        gOutcome.answered = gOutcome.answered || answered_;
        noneAnswered = ++gOutcome.ended == kSources && !gOutcome.answered;
    }
    if (noneAnswered && !rt::StopRequested()) WriteIfCurrent(search_, [] { ShowSearchTip(T().unreachable); });
}

bool SourceRun::Fetch(const Text& url, bool utf8, Text& page) {
    HttpArgs args;
    const Text body = rt::BytesToText(HttpRequest(url, args));
    if (rt::StopRequested()) return false;
    if (!NoAnswer(args.Error)) {
        answered_ = true;
    } else if (!unreachable_) {
        unreachable_ = true;
        std::fprintf(stderr, "sorvane: source %c at %s could not be reached: %s\n", name_,
                     base_.c_str(), args.ErrorMessage.c_str());
    }
    page = utf8 ? Utf8ToAnsi(body) : body;
    return true;
}

}  // namespace srch
