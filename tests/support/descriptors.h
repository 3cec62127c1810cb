#pragma once
// How many files, sockets and other system objects the process holds open now (file
// descriptors on Linux, handles on Windows), so that tests and benchmarks can check that a
// stopped download leaves none behind.

int OpenDescriptors();
