#pragma once
// How many file descriptors the process holds open now (sockets included), so that tests and
// benchmarks can check that a stopped download leaves none behind.

#include <dirent.h>

inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}
