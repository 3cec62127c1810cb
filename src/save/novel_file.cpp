#include "save/novel_file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/controls.h"
#include "app/state.h"
#include "save/messages.h"

namespace save_file {
namespace {

constexpr std::string_view kExtension = ".txt";
constexpr int kSuffixBytes = 4;  // "(NN)"

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Length of the character starting at `i`: 2 for a lead byte followed by a byte that can end
// a two-byte character, else 1. A lead byte before "/" or a control character is taken alone,
// so that the following byte is still seen (and replaced) as what it is.
std::size_t CharLength(std::string_view text, std::size_t i) {
    if (i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
        IsTrailByte(static_cast<unsigned char>(text[i + 1])))
        return 2;
    return 1;
}

bool Unsafe(unsigned char b) {
    return b < 0x20 || b == 0x7F || rt::SystemFileNameRules().forbidden.find(static_cast<char>(b)) !=
                                        std::string_view::npos;
}

// A byte that is no character of code page 936 could not be written as a file name at all,
// and a page may well hold one; it goes the way of the separators.
bool Convertible(std::string_view character) {
    if (static_cast<unsigned char>(character[0]) < 0x80) return true;
    bool ok = false;
    rt::ConvertEncoding(character, "GBK", "UTF-8", &ok);
    return ok;
}

Text MakeSafe(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharLength(text, i);
        const std::string_view character = text.substr(i, n);
        if ((n == 1 && Unsafe(static_cast<unsigned char>(text[i]))) || !Convertible(character))
            out += '_';
        else
            out.append(character);
        i += n;
    }
    return out;
}

// Where the system reserves device names (CON, NUL, COM1, ...) they are refused with any
// extension, so a name such as "nul.txt" gets a "_" before its first ".". A name without a "."
// cannot clash: the stem's "-author" follows it.
void AvoidReservedName(Text& name) {
    const std::size_t dot = name.find('.');
    if (dot == Text::npos) return;
    // Blanks before the extension do not count, so "CON .txt" is CON too.
    const Text base = rt::ToUpper(std::string_view(name).substr(0, dot));
    const Text trimmed = base.substr(0, base.find_last_not_of(' ') + 1);
    for (std::string_view reserved : rt::SystemFileNameRules().reserved) {
        if (trimmed == reserved) {
            name.insert(dot, "_");
            return;
        }
    }
}

// A name the system would cut at a trailing dot or blank keeps its length with "_" instead.
void ReplaceTrailingDotsAndBlanks(Text& stem) {
    if (!rt::SystemFileNameRules().trailingDotOrBlankRefused) return;
    for (std::size_t i = stem.size(); i > 0 && (stem[i - 1] == '.' || stem[i - 1] == ' '); --i)
        stem[i - 1] = '_';
}

// Cuts the text at a character boundary so that its UTF-8 form takes at most `budget` bytes.
Text CutToUtf8Bytes(const Text& text, std::size_t budget) {
    if (GbkToUtf8(text).size() <= budget) return text;
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t n = CharLength(text, end);
        const std::size_t bytes = GbkToUtf8(std::string_view(text).substr(end, n)).size();
        if (used + bytes > budget) break;
        used += bytes;
        end += n;
    }
    return text.substr(0, end);
}

// Belongs to the save holding State().SaveRunning: the end of a save opens the panel, the
// overwrite's thread reads it.
std::optional<rt::FileId> gPanelFile;

}  // namespace

Text FileStem(const Text& name, const Text& author) {
    Text safeName = MakeSafe(name);
    // A name such as ".hack" would make a hidden file the user never sees in the folder.
    if (!safeName.empty() && safeName[0] == '.') safeName[0] = '_';
    AvoidReservedName(safeName);
    const Text safeAuthor = MakeSafe(author);
    const std::size_t budget = kMaxFileNameBytes - kSuffixBytes - kExtension.size();
    const std::size_t nameBytes = GbkToUtf8(safeName).size();
    const std::size_t authorBytes = GbkToUtf8(safeAuthor).size();
    Text stem;
    if (nameBytes + 1 + authorBytes <= budget) {
        stem = safeName + "-" + safeAuthor;
    } else {
        // Too long: the author keeps what the name leaves free, but at least half the room, so
        // an absurd name still leaves "-author" readable and the other way round.
        const std::size_t room = budget - 1;
        const std::size_t nameRoom = nameBytes < room ? room - nameBytes : 0;
        const Text author2 = CutToUtf8Bytes(safeAuthor, std::max(room / 2, nameRoom));
        const Text name2 = CutToUtf8Bytes(safeName, room - GbkToUtf8(author2).size());
        stem = name2 + "-" + author2;
    }
    ReplaceTrailingDotsAndBlanks(stem);
    return stem;
}

Path NovelFilePath(const Path& folder, const Text& name, const Text& author) {
    Path fileName;
    if (folder.empty() || !rt::FileNameFromText(FileStem(name, author), fileName)) return {};
    return folder + rt::PathSeparator() + fileName + Path(kExtension);
}

Path SuffixedPath(const Path& path, int number) {
    const Path stem = path.substr(0, path.size() - kExtension.size());
    return stem + "(" + rt::NumToText(number) + ")" + Path(kExtension);
}

Text SizeText(double bytes) { return rt::FormatNumber(bytes / 1048576.0, 2) + "M"; }

bool Replaceable(const Path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(rt::FsPath(path), ec);
    if (status.type() == fs::file_type::not_found) return true;
    if (ec || fs::is_directory(status)) return false;  // what we cannot inspect, we leave alone
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (status.permissions() & kAnyWrite) != fs::perms::none;
}

rt::WriteResult WriteNovel(const Path& path, const Text& text,
                           std::optional<rt::FileId> mayReplace) {
    const rt::WriteResult result = rt::WriteFile(path, {text}, mayReplace);
    if (result == rt::WriteResult::Written && !rt::FileExists(path)) return rt::WriteResult::Failed;
    return result;
}

void OpenPanel(const Path& path, std::size_t newBytes) {
    gPanelFile = rt::IdentifyFile(path);
    // Sizes first, so the panel never shows the numbers of an earlier clash.
    ui::SetText(ui::原尺寸_标签, SizeText(static_cast<double>(std::max<std::int64_t>(0, rt::FileSize(path)))));
    ui::SetText(ui::现尺寸_标签, SizeText(static_cast<double>(newBytes)));
    ui::SetVisible(ui::图片框1, true);
}

std::optional<rt::FileId> PanelFile() { return gPanelFile; }

void ReportSaved(const Path& path) {
    // The path is the file system's; the label shows it as program text.
    ui::SetText(ui::提示_标签, save_text::SavedPrefix() + rt::PathToText(path));
    ui::SetVisible(ui::提示_标签, true);
}

void ReportFailed() {
    ui::SetText(ui::提示_标签, save_text::Failed());
    ui::SetVisible(ui::提示_标签, true);
}

void ShowEnd(SaveOutcome outcome) {
    const ProgramState& state = State();
    switch (outcome) {
        case SaveOutcome::Saved:
            ReportSaved(state.SavePath);
            return;
        case SaveOutcome::PanelOpened:
            OpenPanel(state.SavePath, state.PartTexts[4].size());
            return;
        case SaveOutcome::Failed:
            ReportFailed();
            return;
    }
}

bool ClaimSave() {
    bool idle = false;
    return State().SaveRunning.compare_exchange_strong(idle, true);
}

void DropClaim() { State().SaveRunning.store(false); }

void RunSave(std::function<SaveOutcome()> write, std::function<void(SaveOutcome)> show) {
    std::function<void()> run = [write = std::move(write), show = std::move(show)] {
        const SaveOutcome outcome = write();
        rt::RunOnWindowThread([show, outcome] {
            show(outcome);
            DropClaim();
        });
    };
    if (!rt::StartThread(run)) run();
}

}  // namespace save_file
