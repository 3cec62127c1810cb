#pragma once
// The benchmark process's own memory, as the kernel counts it.

namespace bench {

// A field of /proc/self/status in MB, such as "VmRSS:" (resident now) or "VmHWM:" (the peak);
// 0 when the field is not there.
double StatusMb(const char* field);

// Starts a new peak: freed memory goes back to the system and the kernel's VmHWM falls back to
// the current resident size, so what follows measures a peak of its own.
void ResetPeak();

}  // namespace bench
