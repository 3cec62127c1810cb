#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

Text ToGbk(std::string_view utf8) {
    return Gbk(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Paths are written with the system's own separator, as the program writes the paths it makes
// ("\\" on Windows), so a test can compare them with what the program shows.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string Utf8(const fs::path& p) {
    const std::u8string s = p.generic_u8string();
    std::string out(s.begin(), s.end());
    std::replace(out.begin(), out.end(), '/', kSeparator);
    return out;
}

}  // namespace

TempDir::TempDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);  // $TMPDIR or /tmp; %TEMP% on Windows
    std::random_device seed;
    std::mt19937_64 random(seed());
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
        std::string name = "sorvane-test-";
        for (int i = 0; i < 10; ++i) name += digits[random() % 36];
        // create_directory is false for a name that is taken: then another name is tried.
        if (fs::create_directory(base / name, ec) && !ec) {
            path_ = Utf8(base / name);
            gbkPath_ = ToGbk(path_);
            return;
        }
    }
    // Without a scratch directory no file test can mean anything: say so loudly.
    std::fprintf(stderr, "TempDir: cannot make a folder in %s: %s\n", Utf8(base).c_str(),
                 ec.message().c_str());
    std::abort();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only entries behind; make them writable so removal succeeds (on
    // Windows a read-only file cannot be removed, on Linux an entry of a read-only folder).
    for (auto it = fs::recursive_directory_iterator(rt::FsPath(path_), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(rt::FsPath(path_), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(rt::FsPath(path_), ec);
}

std::string TempDir::File(std::string_view utf8Name) const {
    std::string name(utf8Name);
    std::replace(name.begin(), name.end(), '/', kSeparator);
    return path_ + kSeparator + name;
}

Text TempDir::GbkFile(std::string_view utf8Name) const { return ToGbk(File(utf8Name)); }

bool TempDir::Put(std::string_view utf8Name, std::string_view bytes) const {
    std::ofstream out(rt::FsPath(File(utf8Name)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::string TempDir::Get(std::string_view utf8Name) const {
    std::ifstream in(rt::FsPath(File(utf8Name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Has(std::string_view utf8Name) const {
    std::error_code ec;
    return fs::exists(rt::FsPath(File(utf8Name)), ec);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(rt::FsPath(path_), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(Utf8(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}
