#include <windows.h>

#include <map>

#include "support/process.h"
#include "support/temp_dir.h"
#include "app/runtime_win.h"

namespace proc {

using rt::win::Utf8;
using rt::win::Wide;

namespace {

// One argument as CommandLineToArgvW and the C run-time read it back: quoted when it holds a
// blank or a quote or is empty, with backslashes doubled only before a quote.
std::wstring Quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, L'\\');
    return q + L"\"";
}

// This process's environment with `extra` added (a name given again replaces its value), as
// the block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    // Windows compares names without regard to case.
    auto less = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    };
    std::map<std::wstring, std::wstring, decltype(less)> vars(less);
    auto add = [&vars](const std::wstring& entry) {
        // Entries such as "=C:=C:\dir" start with '='; their name runs to the second one.
        const std::size_t eq = entry.find(L'=', 1);
        if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    };
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) add(e);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& e : extra) add(Wide(e));
    std::wstring out;
    for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
    return out + L'\0';
}

HANDLE OpenForChild(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct Child::Impl {
    TempDir dir;  // holds the output files
    HANDLE process = nullptr;
    bool waited = false;
    Output output;
};

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
    : impl_(std::make_unique<Impl>()) {
    if (argv.empty()) return;
    std::wstring commandLine;
    for (const std::string& a : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quote(Wide(a));
    std::wstring environment = EnvironmentBlock(extraEnv);

    HANDLE in = OpenForChild(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = OpenForChild(Wide(impl_->dir.File("out")), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = OpenForChild(Wide(impl_->dir.File("err")), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION info{};
    // Without an application name, CreateProcessW looks the program up as a shell would
    // (the executable's folder, the system folders, PATH) and adds ".exe".
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
        err != INVALID_HANDLE_VALUE &&
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                       nullptr, &start, &info)) {
        CloseHandle(info.hThread);
        impl_->process = info.hProcess;
    }
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

Child::~Child() {
    if (Started() && !impl_->waited) Wait();
    if (impl_->process) CloseHandle(impl_->process);
}

bool Child::Started() const { return impl_->process != nullptr; }

Output Child::Wait() {
    if (!Started() || impl_->waited) return impl_->output;
    WaitForSingleObject(impl_->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(impl_->process, &code);
    impl_->waited = true;
    impl_->output.status = static_cast<int>(code);
    impl_->output.out = impl_->dir.Get("out");
    impl_->output.err = impl_->dir.Get("err");
    return impl_->output;
}

std::string SelfPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return Utf8(std::wstring_view(path.data(), n));
        path.resize(path.size() * 2);
    }
}

}  // namespace proc
