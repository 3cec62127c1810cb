// Opening an address on a Linux desktop: xdg-open, with the address as its one argument.

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

#include "app/runtime_system.h"

extern char** environ;

namespace rt::sys {

bool OpenInBrowser(const std::string& url) {
    std::string arg = url;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // Reap the opener whenever it finishes so that it never lingers as a zombie; the caller
    // does not wait for the browser.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread, reap it now: xdg-open hands the address over and returns quickly.
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return true;
}

}  // namespace rt::sys
