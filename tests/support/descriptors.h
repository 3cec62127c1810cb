#pragma once
// How many files, sockets and other system objects the process holds open now (file
// descriptors on Linux, handles on Windows), so that tests and benchmarks can check that a
// stopped download leaves none behind. -1 where the system does not count them: Wine reports
// no handles at all, and there a check against an idle count of -1 holds trivially.

int OpenDescriptors();
