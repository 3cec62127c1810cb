#pragma once
// Starts other programs from tests (a tool under test, a second copy of the test itself, the
// openssl command) with posix_spawn or CreateProcessW, and collects how they ended.

#include <memory>
#include <string>
#include <vector>

namespace proc {

struct Output {
    int status = -1;  // the exit status; -1 when the program did not start or did not exit
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// One running program. Its standard input is empty; its standard output and error go to files
// (so neither can fill up while the other is read) that Wait() reads.
class Child {
public:
    // `argv[0]` is a path, or a name looked up on PATH. `extraEnv` ("NAME=value", UTF-8) is
    // added to this process's environment for the child only.
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnv = {});
    ~Child();  // waits for the program if Wait() was not called
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const;
    Output Wait();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs a program to its end.
inline Output Run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& extraEnv = {}) {
    return Child(argv, extraEnv).Wait();
}

// The path of the running executable, for a test that starts a second copy of itself.
std::string SelfPath();

}  // namespace proc
