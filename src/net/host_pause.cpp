/*
 * Keeps, per host with its port, the time until which requests to it must wait, in one map shared
 * by all threads under a mutex. PauseHost only ever pushes that time later, HostPauseLeftMs
 * reports what remains, and WaitForHost polls the map in short sleeps until the time passes, the
 * caller aborts, or its wait limit runs out.
 */
#include "net/host_pause.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "net/http.h"

namespace {

using Clock = std::chrono::steady_clock;

struct HostPauses {
    std::mutex mutex;
    std::map<Text, Clock::time_point> until;  // guarded by mutex
};

// Lives for the process: threads still finishing a request may consult it during exit.
HostPauses& Pauses() {
    static HostPauses* const pauses = new HostPauses;
    return *pauses;
}

// A host never paused gives the clock's epoch, which is already past, so it reads as not paused.
Clock::time_point PausedUntil(const Text& host) {
    HostPauses& p = Pauses();
    std::lock_guard lock(p.mutex);
    auto it = p.until.find(host);
    return it == p.until.end() ? Clock::time_point{} : it->second;
}

}  // namespace

bool PauseHost(const Text& url, long long ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0LL, ms));
    HostPauses& p = Pauses();
    std::lock_guard lock(p.mutex);
    // operator[] adds a new host at the epoch, so its first pause always grows; a pause shorter
    // than the one in force changes nothing.
    Clock::time_point& until = p.until[UrlHost(url, true)];
    if (end <= until) return false;
    until = end;
    return true;
}

void ForgetHostPausesForTests() {
    HostPauses& p = Pauses();
    std::lock_guard lock(p.mutex);
    p.until.clear();
}

long long HostPauseLeftMs(const Text& url) {
    const Clock::duration left = PausedUntil(UrlHost(url, true)) - Clock::now();
    return std::max(
        0LL, static_cast<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

HostWait WaitForHost(const Text& url, const std::function<bool()>& abort, long long limitMs,
                     long long& waitedMs) {
    constexpr auto kSlice = std::chrono::milliseconds(20);
    const Text host = UrlHost(url, true);
    for (;;) {
        // Looked at first, so that a caller that has stopped sends nothing more.
        if (rt::StopRequested() || (abort && abort())) return HostWait::Aborted;
        const Clock::time_point now = Clock::now();
        const Clock::time_point until = PausedUntil(host);
        if (now >= until) return HostWait::Go;
        if (limitMs >= 0 && waitedMs >= limitMs) return HostWait::TooLong;
        // Sleeps at most 20 ms at a time: with 45 ms left the slices are about 20, 20 and 5.
        const auto slice = std::min<Clock::duration>(until - now, kSlice);
        if (!rt::SleepMs(
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count())))
            return HostWait::Aborted;
        waitedMs +=
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now).count();
    }
}
