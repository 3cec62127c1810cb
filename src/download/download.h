#pragma once
// The download button, the chapter workers of sources A and B, and the progress step.

void DownloadCommand();  // click of 下载_超级按钮
// True while the download button's table-of-contents fetch runs (it runs off the window's thread).
bool TableOfContentsPending();
// Worker k of the current download (DownloadCommand starts them on threads of their own).
void SourceAWorker1();
void SourceAWorker2();
void SourceAWorker3();
void SourceBWorker1();
void SourceBWorker2();
void SourceBWorker3();
// Counts one chapter of the current download and updates the progress display.
void DownloadProgressStep();

// Pauses before the second and the third try of a chapter that came back empty or without its
// text (500 and 1000 ms); tests shorten them.
void SetChapterRetryPausesMs(int first, int second);

// A site that answers 429 or 503 to a chapter page or a table of contents is paused as a whole
// (net/host_pause.h). Without Retry-After it is left alone for the base pause, then twice as
// long each time up to 16 times the base (with jitter); Retry-After is obeyed up to
// `retryAfterCapMs`; a page that has waited `chapterWaitCapMs` in all fails. 2 s, 120 s and
// 5 min by default; tests shorten them.
void SetThrottleTimesMs(int backoffBaseMs, int retryAfterCapMs, int chapterWaitCapMs);

// A download whose texts together would pass this many bytes stops (1 GiB by default).
void SetDownloadTextLimitBytes(long long bytes);

// A novel with more chapters than this (source A's page count, the entries of source B's table of
// contents) is refused like one with fewer than three.
constexpr int kMaxChapters = 100000;
