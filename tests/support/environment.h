#pragma once
// Environment variables for tests: setenv/unsetenv on POSIX, _wputenv_s on Windows (which the
// C run-time and GetEnvironmentVariableW both see). Names and values are UTF-8.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace env {

// Sets `name` to `value`, or removes it when `value` is null.
void Set(const std::string& name, const char* value);
// The value of `name`, nothing when it is unset.
std::optional<std::string> Get(const std::string& name);

// Sets (a value) or clears (nullptr) variables for the life of the object, then puts the old
// values back.
class Scoped {
public:
    Scoped(const std::string& name, const char* value) { Change(name, value); }
    Scoped() = default;
    ~Scoped() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            Set(it->first, it->second ? it->second->c_str() : nullptr);
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

    // Changes one more variable, restored with the others.
    void Change(const std::string& name, const char* value) {
        saved_.emplace_back(name, Get(name));
        Set(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace env
