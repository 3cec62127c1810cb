#include "process_memory.h"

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

}  // namespace bench
