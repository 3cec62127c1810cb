/*
 * Counts the entries of /proc/self/fd; 0 when it cannot be opened.
 */
#include <dirent.h>

#include "support/descriptors.h"

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}
