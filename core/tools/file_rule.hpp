// The file-owner rule, held by the compiler. The build includes this header
// first in every translation unit of the program (its layers and
// src/main.cpp, with -include; core/CMakeLists.txt, kestrane_file_rule).
// Outside the owners of files (compiled with KESTRANE_FILE_OWNER, the files
// core/README.md lists under "Files: the owners and their exceptions"), the
// system's opening, renaming, removing and linking of files, the file
// streams, GLib's and GIO's file calls and the program's own whole-file
// readers, atomic writers and confined opens are unusable: a call, a pointer,
// a `using`, a macro that expands to one, all fail to compile, however they
// are spelled. The functions core/README.md lists as exceptions reach them
// through util/file_primitives.hpp.
//
// A function's declarations merge, so a header read later that declares one
// again keeps the mark. Order matters in three places: the C library's
// functions are marked before <cstdio> brings them into std (so std::remove
// is the marked function too); std::filesystem's inline copies are marked
// before <filesystem> defines them, its other functions after it; and a
// poisoned name must not stand in a header read after the poison, so the
// headers that name one (<iosfwd>, the standard library's waits on atomics,
// GLib's and GIO's) are read first. What is included here every source may
// use without including it; the header checks compile each header without
// this one, so a header still includes what it uses.
#pragma once

#ifndef KESTRANE_FILE_OWNER

#define KESTRANE_FILE_RULE_TEXT                                                                        \
  "a project's files go through ProjectFiles and the data root's through stored_file; the exceptions " \
  "are listed in core/README.md (\"Files: the owners and their exceptions\")"
#define KESTRANE_FILE_PRIMITIVE __attribute__((unavailable(KESTRANE_FILE_RULE_TEXT)))

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
KESTRANE_FILE_PRIMITIVE int open(const char*, int, ...);
KESTRANE_FILE_PRIMITIVE int open64(const char*, int, ...);
KESTRANE_FILE_PRIMITIVE int openat(int, const char*, int, ...);
KESTRANE_FILE_PRIMITIVE int openat64(int, const char*, int, ...);
KESTRANE_FILE_PRIMITIVE int creat(const char*, mode_t);
KESTRANE_FILE_PRIMITIVE int creat64(const char*, mode_t);
KESTRANE_FILE_PRIMITIVE int open_by_handle_at(int, struct file_handle*, int);
KESTRANE_FILE_PRIMITIVE FILE* fopen(const char*, const char*);
KESTRANE_FILE_PRIMITIVE FILE* fopen64(const char*, const char*);
KESTRANE_FILE_PRIMITIVE FILE* freopen(const char*, const char*, FILE*);
KESTRANE_FILE_PRIMITIVE FILE* freopen64(const char*, const char*, FILE*);
KESTRANE_FILE_PRIMITIVE FILE* tmpfile();
KESTRANE_FILE_PRIMITIVE FILE* tmpfile64();
KESTRANE_FILE_PRIMITIVE int remove(const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int rename(const char*, const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int renameat(int, const char*, int, const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int renameat2(int, const char*, int, const char*, unsigned int) __THROW;
KESTRANE_FILE_PRIMITIVE int unlink(const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int unlinkat(int, const char*, int) __THROW;
KESTRANE_FILE_PRIMITIVE int rmdir(const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int link(const char*, const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int linkat(int, const char*, int, const char*, int) __THROW;
KESTRANE_FILE_PRIMITIVE int symlink(const char*, const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int symlinkat(const char*, int, const char*) __THROW;
KESTRANE_FILE_PRIMITIVE int truncate(const char*, off_t) __THROW;
KESTRANE_FILE_PRIMITIVE int truncate64(const char*, off64_t) __THROW;
KESTRANE_FILE_PRIMITIVE int mkstemp(char*);
KESTRANE_FILE_PRIMITIVE int mkstemp64(char*);
KESTRANE_FILE_PRIMITIVE int mkstemps(char*, int);
KESTRANE_FILE_PRIMITIVE int mkstemps64(char*, int);
KESTRANE_FILE_PRIMITIVE int mkostemp(char*, int);
KESTRANE_FILE_PRIMITIVE int mkostemp64(char*, int);
KESTRANE_FILE_PRIMITIVE int mkostemps(char*, int, int);
KESTRANE_FILE_PRIMITIVE int mkostemps64(char*, int, int);
}

#include <cstdio>
#include <cstdlib>

// The standard library defines some of its file functions inline, on top of
// the others; they are marked before their definitions, with the names they
// take from libstdc++'s declarations of the library's types.
#include <bits/fs_fwd.h>

namespace std::filesystem {
KESTRANE_FILE_PRIMITIVE void copy(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void copy(const path&, const path&, error_code&);
KESTRANE_FILE_PRIMITIVE bool copy_file(const path&, const path&);
KESTRANE_FILE_PRIMITIVE bool copy_file(const path&, const path&, error_code&);
}  // namespace std::filesystem

#include <filesystem>
#include <iosfwd>

namespace std::filesystem {
KESTRANE_FILE_PRIMITIVE void copy(const path&, const path&, copy_options);
KESTRANE_FILE_PRIMITIVE void copy(const path&, const path&, copy_options, error_code&);
KESTRANE_FILE_PRIMITIVE bool copy_file(const path&, const path&, copy_options);
KESTRANE_FILE_PRIMITIVE bool copy_file(const path&, const path&, copy_options, error_code&);
KESTRANE_FILE_PRIMITIVE void copy_symlink(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void copy_symlink(const path&, const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE void create_directory_symlink(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void create_directory_symlink(const path&, const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE void create_hard_link(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void create_hard_link(const path&, const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE void create_symlink(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void create_symlink(const path&, const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE bool remove(const path&);
KESTRANE_FILE_PRIMITIVE bool remove(const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE uintmax_t remove_all(const path&);
KESTRANE_FILE_PRIMITIVE uintmax_t remove_all(const path&, error_code&);
KESTRANE_FILE_PRIMITIVE void rename(const path&, const path&);
KESTRANE_FILE_PRIMITIVE void rename(const path&, const path&, error_code&) noexcept;
KESTRANE_FILE_PRIMITIVE void resize_file(const path&, uintmax_t);
KESTRANE_FILE_PRIMITIVE void resize_file(const path&, uintmax_t, error_code&) noexcept;
}  // namespace std::filesystem

// Calls by number (openat2(2) and the rest): the standard library's own
// waits on atomics make one, in headers read before the name is poisoned.
#if __has_include(<bits/atomic_timed_wait.h>)
#include <bits/atomic_timed_wait.h>
#endif
#pragma GCC poison syscall

// The file streams: <iosfwd> names them, and a header that defines or uses
// them (<fstream> itself) fails where it is included.
#pragma GCC poison basic_filebuf basic_ifstream basic_ofstream basic_fstream
#pragma GCC poison filebuf ifstream ofstream fstream wfilebuf wifstream wofstream wfstream

// GLib's and GIO's file calls, where a layer sees GLib. Its stdio wrappers
// (g_open, g_rename, g_remove, g_fopen, ...) are macros of the C library's
// functions above.
#if __has_include(<glib.h>)
#include <glib.h>
#include <glib/gstdio.h>
#if __has_include(<gio/gio.h>)
#include <gio/gio.h>
#endif
#pragma GCC poison g_file_get_contents g_file_set_contents g_file_set_contents_full g_file_open_tmp
#pragma GCC poison g_mkstemp g_mkstemp_full g_unlink g_rmdir g_mapped_file_new g_io_channel_new_file
#pragma GCC poison g_key_file_load_from_file g_key_file_load_from_dirs g_key_file_load_from_data_dirs
#pragma GCC poison g_key_file_save_to_file
#pragma GCC poison g_file_read g_file_read_async g_file_read_finish
#pragma GCC poison g_file_append_to g_file_append_to_async g_file_append_to_finish
#pragma GCC poison g_file_create g_file_create_async g_file_create_finish
#pragma GCC poison g_file_create_readwrite g_file_create_readwrite_async g_file_create_readwrite_finish
#pragma GCC poison g_file_replace g_file_replace_async g_file_replace_finish
#pragma GCC poison g_file_replace_readwrite g_file_replace_readwrite_async g_file_replace_readwrite_finish
#pragma GCC poison g_file_replace_contents g_file_replace_contents_async g_file_replace_contents_bytes_async
#pragma GCC poison g_file_replace_contents_finish
#pragma GCC poison g_file_open_readwrite g_file_open_readwrite_async g_file_open_readwrite_finish
#pragma GCC poison g_file_load_contents g_file_load_contents_async g_file_load_contents_finish
#pragma GCC poison g_file_load_partial_contents_async g_file_load_partial_contents_finish
#pragma GCC poison g_file_load_bytes g_file_load_bytes_async g_file_load_bytes_finish
#pragma GCC poison g_file_delete g_file_delete_async g_file_delete_finish
#pragma GCC poison g_file_trash g_file_trash_async g_file_trash_finish
#pragma GCC poison g_file_copy g_file_copy_async g_file_copy_finish
#pragma GCC poison g_file_move g_file_move_async g_file_move_finish
#pragma GCC poison g_file_make_symbolic_link g_file_make_symbolic_link_async g_file_make_symbolic_link_finish
#pragma GCC poison g_file_set_display_name g_file_set_display_name_async g_file_set_display_name_finish
#pragma GCC poison g_file_new_tmp g_file_new_tmp_async g_file_new_tmp_finish
#endif

#endif  // KESTRANE_FILE_OWNER
