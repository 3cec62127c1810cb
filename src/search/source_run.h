#pragma once
// One source's part in one search. It fetches the source's pages and notes whether the site
// gave any HTTP answer. When the last of the three sources of a search ends and none of the
// sites answered at all, the tip label says the sites could not be reached instead of leaving
// the "check the title" message, which would blame the user for a network fault.

#include "app/runtime.h"

namespace srch {

class SourceRun {
public:
    // `name` is the source's letter for messages; `base` its base address.
    SourceRun(int searchNumber, char name, Text base);
    ~SourceRun();
    SourceRun(const SourceRun&) = delete;
    SourceRun& operator=(const SourceRun&) = delete;

    const Text& Base() const { return base_; }

    // Fetches a page as program text, converting from UTF-8 for the sites that answer in it.
    // False when shutdown was requested meanwhile: the caller then ends without writing.
    bool Fetch(const Text& url, bool utf8, Text& page);

private:
    int search_;
    char name_;
    Text base_;
    bool answered_ = false;
    bool unreachable_ = false;
};

}  // namespace srch
