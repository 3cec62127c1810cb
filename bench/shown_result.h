#pragma once
// The state after a search and a press on source A's result button, for the window benchmarks
// on both platforms: they time the download, not the search.

namespace bench {

// The file a download of the shown result is saved as.
constexpr const char* kSavedFile = "bench-nginx.txt";

// Source A's novel `key` of `chapters` chapters in slot 5, chosen, named "bench" by "nginx".
void ShowSourceAResult(const char* key, int chapters);

}  // namespace bench
