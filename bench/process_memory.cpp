/*
 * Reads the process's memory figures from /proc/self/status and restarts the kernel's peak
 * resident size, so each measured phase gets a peak of its own.
 */
#include "process_memory.h"

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace bench {

double StatusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

void ResetPeak() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace bench
