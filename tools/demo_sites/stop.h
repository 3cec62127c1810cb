#pragma once
// Waiting for the user to stop the demo sites: SIGINT, SIGTERM or SIGHUP on POSIX, Ctrl-C,
// Ctrl-Break or closing the console window on Windows.

// Call before any thread starts, so that a stop reaches the main thread.
void PrepareForStop();
// Returns once a stop was asked for.
void WaitForStop();
