// Linked into every test program. Two libraries are not built with ThreadSanitizer and
// synchronise in code the sanitizer cannot see, which it reports as races in the memcmp, memcpy
// and memmove calls they make themselves:
// - the fake sites' HTTP server library, whose internals are built lazily;
// - Qt's core library, whose list of posted events grows and shrinks under a QMutex (a futex
//   the sanitizer does not know) while a worker posts a window update and the window's thread
//   takes events off it.
// Our own code stays fully checked. Without ThreadSanitizer nobody asks for this function.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so.0.11\n"
           "called_from_lib:libQt6Core.so.6\n";
}
