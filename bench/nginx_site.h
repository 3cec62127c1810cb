#pragma once
// nginx (Debian's nginx-light) serving a folder of static pages on a free loopback port, for the
// benchmarks: the fake sites of the tests spend more per request than the program does, which
// would hide its costs. nginx runs in a child process with a generated configuration and ends
// with the benchmark, however the benchmark ends.

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace bench {

struct Nginx {
    pid_t pid = 0;
    int port = 0;
};

// Serves dir/www. Start it before any thread of the benchmark exists (it forks). pid 0 when
// nginx did not start; dir/error.log then says why.
Nginx StartNginx(const TempDir& dir);
void StopNginx(Nginx& n);
// "http://127.0.0.1:PORT"
std::string NginxBase(const Nginx& n);

}  // namespace bench
