#include <stdlib.h>

#include "support/environment.h"
#include "app/runtime_win.h"

namespace env {

using rt::win::Utf8;
using rt::win::Wide;

// An empty value removes the variable: Windows has no variable set to nothing.
void Set(const std::string& name, const char* value) {
    _wputenv_s(Wide(name).c_str(), value ? Wide(value).c_str() : L"");
}

std::optional<std::string> Get(const std::string& name) {
    const wchar_t* v = _wgetenv(Wide(name).c_str());
    return v ? std::optional<std::string>(Utf8(v)) : std::nullopt;
}

}  // namespace env
