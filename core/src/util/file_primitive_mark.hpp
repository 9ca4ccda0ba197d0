#pragma once

// KESTRANE_FILE_PRIMITIVE marks the declarations of the program's own file
// primitives (the whole-file readers, the atomic writers, the confined opens):
// outside the owners of files the build defines it to make them unusable
// (core/tools/file_rule.hpp). Where the rule does not reach (the owners, the
// tests, the benchmarks) it marks nothing.
#ifndef KESTRANE_FILE_PRIMITIVE
#define KESTRANE_FILE_PRIMITIVE
#endif
