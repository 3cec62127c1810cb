/*
 * Maps Set and Get onto setenv, unsetenv and getenv; Set overwrites an existing value, and a null
 * value removes the variable.
 */
#include <cstdlib>

#include "support/environment.h"

namespace env {

void Set(const std::string& name, const char* value) {
    if (value) {
        setenv(name.c_str(), value, 1);
    } else {
        unsetenv(name.c_str());
    }
}

std::optional<std::string> Get(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace env
