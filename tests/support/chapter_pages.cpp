/*
 * Builds the fake sites' chapter content from a Novel and registers the handlers that serve it.
 * The source A and B handlers keep a shared const copy of the novel, read the chapter number from
 * the requested path with ChapterNumber, and build the page on each request, answering 404 for any
 * number outside 1..chapters. Each chapter request first waits out the process-wide delay, cut
 * short when its site stops. GeneratedNovel makes repeatable test novels, and ExpectedRecord
 * rebuilds from the same novel the GBK text the chapter workers should produce.
 */
#include "support/chapter_pages.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/runtime.h"
#include "support/fake_site.h"

namespace fake {
namespace {

constexpr const char* kUtf8Html = "text/html; charset=utf-8";
constexpr const char* kGbkHtml = "text/html; charset=gbk";
constexpr const char* kIndent = "\xE3\x80\x80\xE3\x80\x80";  // two full-width blanks, UTF-8

// Shared by every site and server thread, hence atomic; it is read afresh at each request, so a
// change applies to the next page asked for.
std::atomic<int> gPageDelayMs{0};

void PaceChapter(const FakeSite& site) {
    const int ms = gPageDelayMs.load();
    // WaitStopping returns early once the site is being destroyed, so a slowed page never holds up
    // shutdown.
    if (ms > 0) site.WaitStopping(std::chrono::milliseconds(ms));
}

std::string ToGbk(std::string_view utf8) { return rt::ConvertEncoding(utf8, "UTF-8", "GBK"); }

// The chapter number in "<prefix>N<suffix>", or 0 when the target is not of that shape.
int ChapterNumber(const std::string& target, const std::string& prefix, std::string_view suffix) {
    // Example: target "/k/read_12.html", prefix "/k/read_", suffix ".html" leaves "12" and gives
    // 12. "/k/read_.html" (nothing left), "read_012.html" (leading zero), a non-digit, or more
    // than 7 digits give 0; the 7-digit cap keeps n far below the int limit.
    if (target.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string_view rest(target);
    rest.remove_prefix(prefix.size());
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return 0;
    rest.remove_suffix(suffix.size());
    if (rest.empty() || rest.size() > 7 || rest[0] == '0') return 0;
    int n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

const Chapter* ChapterAt(const Novel& novel, int n) {
    // The 0 from a rejected path lands here as null, which the handlers turn into a 404.
    if (n < 1 || n > static_cast<int>(novel.chapters.size())) return nullptr;
    return &novel.chapters[static_cast<std::size_t>(n - 1)];
}

}  // namespace

// ---- Source A ----

std::string SourceAChapterPath(const std::string& key, int n) {
    return "/" + key + "/read_" + std::to_string(n) + ".html";
}

std::string SourceAChapterPage(const Novel& novel, int n) {
    const Chapter* ch = ChapterAt(novel, n);
    if (!ch) return {};
    std::string page;
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + ch->title + "_" +
            novel.name + "</title></head>\n<body>\n";
    page += "<div class=\"header\"><a href=\"/\">\xE9\xA6\x96\xE9\xA1\xB5</a></div>\n";  // 首页
    page += "<div class=\"titlename\">" + ch->title + "</div><div id=\"txttop\">";
    // Chapter 1 has no link back; the others link relatively to read_(n-1).html.
    if (n > 1) page += "<a href=\"read_" + std::to_string(n - 1) + ".html\">&lt;</a>";
    page += "</div>\n";
    // The site closes each paragraph with "</p><p>" and opens none, so the text reads cleanly
    // once the paragraph breaks are replaced.
    page += "<div class=\"articlecon font-normal\">";
    for (const std::string& p : ch->paragraphs) page += kIndent + p + "</p><p>";
    page += "</div><div id=\"navup\"><script>navup(" + std::to_string(n) +
            ");</script></div>\n</body></html>\n";
    return page;
}

void InstallSourceAChapters(FakeSite& site, const Novel& novel, const std::string& key) {
    // One shared copy per install: it outlives the caller's novel and is read, never changed, by
    // concurrent request threads.
    auto shared = std::make_shared<const Novel>(novel);
    const std::string prefix = "/" + key + "/read_";
    // A plain pointer is enough because the handler is stored in this site's own route table.
    const FakeSite* owner = &site;
    site.HandlePrefix(prefix, [shared, prefix, owner](const httplib::Request& req,
                                                      httplib::Response& res) {
        PaceChapter(*owner);
        const int n = ChapterNumber(req.path, prefix, ".html");
        if (!ChapterAt(*shared, n)) {
            res.status = 404;
            return;
        }
        res.set_content(SourceAChapterPage(*shared, n), kUtf8Html);
    });
}

// ---- Source B ----

std::string SourceBTocPage(const Novel& novel) {
    const int total = static_cast<int>(novel.chapters.size());
    std::string page;
    page += "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=gbk\"><title>" +
            novel.name + "</title></head>\n<body>\n";
    page += "<div class=\"cover\"><p>" + novel.author + "</p></div>\n";
    // The latest chapters again at the top, written without the span: not chapter entries.
    page += "<ul class=\"lastchapter\">\n";
    // Up to three newest chapters, stopping at chapter 1: total 5 lists 5, 4, 3; total 2 lists 2,
    // 1.
    for (int n = total; n >= 1 && n > total - 3; --n)
        page += "<li><a href=\"" + std::to_string(n) + ".html\">" +
                novel.chapters[static_cast<std::size_t>(n - 1)].title + "</a></li>\n";
    page += "</ul>\n<ul class=\"chapter\">\n";
    for (int n = total; n >= 1; --n)
        page += "<li><span></span><a href=\"" + std::to_string(n) + ".html\">" +
                novel.chapters[static_cast<std::size_t>(n - 1)].title + "</a></li>\n";
    page += "</ul>\n<div class=\"footer\"></div>\n</body></html>\n";
    // Built in UTF-8 and converted once, so the UTF-8 titles from Novel come out as GBK.
    return ToGbk(page);
}

std::string SourceBChapterPage(const Novel& novel, int n) {
    const Chapter* ch = ChapterAt(novel, n);
    if (!ch) return {};
    std::string page;
    page += "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html; charset=gbk\"><title>" +
            ch->title + "</title></head>\n<body>\n";
    page += "<div class=\"nr_title\" id=\"nr_title\">" + ch->title + "</div>\n";
    page += "<div id=\"txt\">";
    for (std::size_t i = 0; i < ch->paragraphs.size(); ++i) {
        page += kIndent + ch->paragraphs[i] + "<br/><br/>";
        // The site's watermark after the first paragraph.
        if (i == 0)
            page += "<em><em>\xE8\xAF\xB7\xE8\xAE\xB0\xE4\xBD\x8F\xE6\x9C\xAC\xE7\xAB\x99 "
                    "www.example.invalid</em></em>";  // 请记住本站
    }
    page += "</div><div class=\"report\"><a href=\"#\">report</a></div>\n</body></html>\n";
    return ToGbk(page);
}

void InstallSourceBChapters(FakeSite& site, const Novel& novel, const std::string& tocPath) {
    auto shared = std::make_shared<const Novel>(novel);
    // The table goes in as an exact route and the chapters as a prefix on the same string; Find
    // tries exact routes first, so tocPath itself still gets the table while tocPath + "N.html"
    // reaches the handler.
    site.Page(tocPath, SourceBTocPage(novel), kGbkHtml);
    const FakeSite* owner = &site;
    site.HandlePrefix(tocPath, [shared, tocPath, owner](const httplib::Request& req,
                                                        httplib::Response& res) {
        PaceChapter(*owner);
        const int n = ChapterNumber(req.path, tocPath, ".html");
        if (!ChapterAt(*shared, n)) {
            res.status = 404;
            return;
        }
        res.set_content(SourceBChapterPage(*shared, n), kGbkHtml);
    });
}

// ---- Source C ----

std::string SourceCFile(const Novel& novel) {
    // CRLF line ends: name, author, a blank line, then per chapter its title, indented paragraphs
    // and a blank line.
    std::string file = novel.name + "\r\n" + novel.author + "\r\n\r\n";
    for (const Chapter& ch : novel.chapters) {
        file += ch.title + "\r\n";
        for (const std::string& p : ch.paragraphs) file += kIndent + p + "\r\n";
        file += "\r\n";
    }
    return file;
}

void InstallSourceCFile(FakeSite& site, const Novel& novel, const std::string& path) {
    site.Page(path, SourceCFile(novel), "text/plain; charset=utf-8");
}

void InstallChapterPages(FakeSite& a, FakeSite& b, FakeSite& c, const Novel& novel,
                         const ChapterRoutes& routes) {
    if (!routes.aKey.empty()) InstallSourceAChapters(a, novel, routes.aKey);
    if (!routes.bTocPath.empty()) InstallSourceBChapters(b, novel, routes.bTocPath);
    if (!routes.cFilePath.empty()) InstallSourceCFile(c, novel, routes.cFilePath);
}

// Negative values clamp to 0, which PaceChapter treats as no wait.
void SetChapterPageDelayMs(int ms) { gPageDelayMs = ms < 0 ? 0 : ms; }

// ---- Generated novels ----

Novel GeneratedNovel(const std::string& name, const std::string& author, int chapters,
                     int chapterBytes) {
    // Common characters, all in GBK; three UTF-8 bytes each.
    static const std::string_view kPool =
        "\xE5\xA4\xA9\xE5\x9C\xB0\xE7\x8E\x84\xE9\xBB\x84\xE5\xAE\x87\xE5\xAE\x99\xE6\xB4\xAA"
        "\xE8\x8D\x92\xE6\x97\xA5\xE6\x9C\x88\xE7\x9B\x88\xE6\x98\x83\xE8\xBE\xB0\xE5\xAE\xBF"
        "\xE5\x88\x97\xE5\xBC\xA0\xE5\xAF\x92\xE6\x9D\xA5\xE6\x9A\x91\xE5\xBE\x80\xE7\xA7\x8B"
        "\xE6\x94\xB6\xE5\x86\xAC\xE8\x97\x8F\xE5\xB1\xB1\xE6\xB0\xB4\xE9\xA3\x8E\xE4\xBA\x91"
        "\xE4\xBA\xBA\xE5\xBF\x83\xE8\xB7\xAF\xE8\xBF\x9C\xE6\x98\x8E\xE5\xA4\x9C\xE8\xAF\xB4"
        "\xE9\x81\x93\xE5\x89\x91\xE5\x85\x89";
    static const char* kWords[] = {"Sorvane", "OK", "HP", "Level 9", "New Harbor"};
    // Every pool entry is three bytes, so an index times 3 always starts on a character.
    const std::size_t chars = kPool.size() / 3;
    std::uint32_t seed = 2166136261u;
    // The seed comes from the name's bytes only, so the same name repeats the same text; author
    // and sizes do not change the sequence.
    for (char c : name) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
    auto next = [&seed] {
        // A linear congruential step; the result keeps 15 bits, 0..32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };

    Novel novel;
    novel.name = name;
    novel.author = author;
    novel.intro = name + "<br/>" + author;
    for (int n = 1; n <= chapters; ++n) {
        Chapter ch;
        ch.title = "\xE7\xAC\xAC" + std::to_string(n) + "\xE7\xAB\xA0 ";  // 第n章
        for (int i = 0; i < 4; ++i) ch.title += kPool.substr((next() % chars) * 3, 3);
        int written = 0;
        // Paragraphs are added until the running count reaches chapterBytes: at least one when
        // chapterBytes is positive, none when it is 0 or less.
        while (written < chapterBytes) {
            std::string p;
            // Each paragraph has 60..119 items before its closing mark.
            const int len = 60 + static_cast<int>(next() % 60);
            for (int i = 0; i < len; ++i) {
                // About one item in 40 is a Latin word, whose inner blank ExpectedRecord must
                // keep.
                if (next() % 40 == 0) {
                    p += kWords[next() % (sizeof kWords / sizeof kWords[0])];
                } else {
                    p += kPool.substr((next() % chars) * 3, 3);
                }
            }
            p += "\xE3\x80\x82";  // 。
            // Each paragraph counts its bytes plus a fixed 16: a 300-byte paragraph adds 316.
            written += static_cast<int>(p.size()) + 16;
            ch.paragraphs.push_back(std::move(p));
        }
        novel.chapters.push_back(std::move(ch));
    }
    // Empty for a novel with no chapters.
    novel.latest = novel.chapters.empty() ? std::string() : novel.chapters.back().title;
    return novel;
}

std::string ExpectedRecord(const Novel& novel, int n) {
    // n must be 1..chapters; unlike ChapterAt, nothing here checks it.
    const Chapter& ch = novel.chapters[static_cast<std::size_t>(n - 1)];
    std::string record = ToGbk(ch.title) + "\r\n";
    for (const std::string& p : ch.paragraphs) {
        // Blanks go, but one between two Latin letters or digits stays ("Level 9").
        auto latin = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        std::string tight;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i] != ' ' || (i > 0 && i + 1 < p.size() && latin(p[i - 1]) && latin(p[i + 1])))
                tight += p[i];
        // The closing bytes are already GBK, so they are appended after the conversion, not passed
        // through ToGbk.
        record += ToGbk(tight) + "\xa1\xa1\xa1\xa1\r\n";
    }
    return record;
}

std::string ExpectedRecords(const Novel& novel, int first, int last) {
    std::string all;
    // first == last gives one record; (3, 1) gives 3, 2, 1. The loop ends only on reaching last
    // exactly, so both must be valid chapter numbers.
    const int step = first <= last ? 1 : -1;
    for (int n = first;; n += step) {
        all += ExpectedRecord(novel, n);
        if (n == last) break;
    }
    return all;
}

}  // namespace fake
