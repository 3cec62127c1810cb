#pragma once
// Hosts that asked to be left alone. A site answering 429 or 503 is paused as a whole (its host
// with its port): every request to it, of any kind and from any thread, waits until the pause
// ends. HttpRequest waits before its exchange and HttpSendAhead sends nothing meanwhile, so no
// caller can forget to; the caller that read the answer decides how long the pause is.

#include <functional>

#include "app/runtime.h"

// Extends the pause of `url`'s host to at least `ms` from now; true when the pause grew.
bool PauseHost(const Text& url, long long ms);
// Test seam: ends every pause, so a later test's site on a reused port is not held up.
void ForgetHostPausesForTests();
// Milliseconds left of the pause of `url`'s host; 0 when it is not paused.
long long HostPauseLeftMs(const Text& url);

enum class HostWait {
    Go,       // the host is not paused (any more)
    Aborted,  // `abort` said so, or shutdown was requested
    TooLong,  // still paused after `limitMs`
};
// Waits while `url`'s host is paused, in short slices so that `abort` (may be empty) and shutdown
// end the wait promptly; Aborted at once when either holds already. Adds the time waited to
// `waitedMs` and gives up when that passes `limitMs` (negative: no limit).
HostWait WaitForHost(const Text& url, const std::function<bool()>& abort, long long limitMs,
                     long long& waitedMs);
