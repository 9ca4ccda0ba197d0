/*
 * Unpacks a zip archive into a folder with libzip, checking every entry before it is written.
 * extract opens the file as a regular file only, hands the descriptor to libzip, and walks the
 * central directory. For each entry it refuses encryption, unknown methods, escaping names and
 * links, adds the declared size to a running total, and then makes a folder or streams the data
 * through unpack_file. ExtractionFolder gives each import its own private temporary folder and
 * removes it, with its contents, when the object is destroyed.
 */
#include "services/template_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"
#include "util/write_all.hpp"

namespace kestrane::template_zip {
namespace fs = std::filesystem;
namespace {

// An unset or empty TMPDIR both fall back to /tmp.
std::string temp_root() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr && *value != '\0' ? value : "/tmp";
}

// Nanoseconds since the epoch as decimal text, clamped at 0, so two calls rarely give the same
// folder name.
std::string stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(nanos < 0 ? 0 : nanos);
}

AppError zip_error(std::string_view reason) { return AppError::other("Invalid template zip: " + std::string(reason)); }

AppError zip_error(zip_error_t* error) { return zip_error(zip_error_strerror(error)); }

// Turns a bare libzip error code into the same "Invalid template zip" message; zip_error_fini
// releases what zip_error_init_with_code set up.
AppError zip_error_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  AppError result = zip_error(&error);
  zip_error_fini(&error);
  return result;
}

// Deleters for unique_ptr. zip_discard closes a read-only archive without writing anything back.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Whether the archive records a Unix mode for the entry that marks a link.
bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  if (system != ZIP_OPSYS_UNIX || attributes == 0) return false;
  // For Unix-made entries the high 16 bits of the external attributes hold the st_mode, and the
  // test checks the S_IFLNK type bits. Entries from other systems, or with no attributes, never
  // count as links.
  const zip_uint32_t mode = attributes >> 16;
  return (mode & 0120000) == 0120000;
}

void write_all(int fd, const char* data, std::size_t size) {
  if (const int error = kestrane::write_all(fd, {data, size})) throw AppError::io_errno(error);
}

void make_folders(const fs::path& folder) {
  as_app_errors([&] { fs::create_directories(folder); });
}

void unpack_file(zip_t* archive, zip_uint64_t index, const std::string& name, zip_uint64_t declared,
                 const fs::path& target) {
  make_folders(target.parent_path());
  const FilePrimitives files;
  // O_NOFOLLOW refuses a link at the final name instead of writing through it. O_TRUNC empties a
  // file already there, and 0666 is then narrowed by the umask.
  UniqueFd out(files.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!out) throw AppError::io_errno(errno);
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) throw zip_error(zip_get_error(archive));
  char buffer[8192];
  zip_uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
    if (got < 0) throw AppError::io_text(zip_error_strerror(zip_file_get_error(entry.get())));
    if (got == 0) break;
    // The declared size is what the limits counted: an entry that holds
    // more stops here, before it can fill the disk.
    if (static_cast<zip_uint64_t>(got) > declared - written) {
      write_all(out.get(), buffer, static_cast<std::size_t>(declared - written));
      throw AppError::io_text("entry larger than declared: " + name);
    }
    write_all(out.get(), buffer, static_cast<std::size_t>(got));
    written += static_cast<zip_uint64_t>(got);
  }
}

}  // namespace

ExtractionFolder::ExtractionFolder() {
  const fs::path root = temp_root();
  make_folders(root);
  const std::string prefix = "kestrane-import-" + std::to_string(::getpid()) + "-";
  // Each attempt takes a fresh stamp. Only EEXIST leads to another try, and any other mkdir
  // failure is thrown at once; after 64 taken names the last error reported is EEXIST.
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path candidate = root / (prefix + stamp());
    // mkdir creates exclusively and fails with EEXIST when anything already has the name, so a
    // planted file or link is never reused. Mode 0700 keeps the folder to the user.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
  throw AppError::io_errno(EEXIST);
}

// The constructor either sets path_ or throws, so a live object always has a folder to remove.
// Failures are swallowed through the error_code.
ExtractionFolder::~ExtractionFolder() {
  std::error_code ignored;
  const FilePrimitives files;
  files.remove_all(path_, ignored);
}

// Walks the '/'-separated parts, keeping the depth below the top. For example, "a/../b" goes 1, 0,
// 1 and passes, while "../a" and "a/../../b" fail at the ".." that would go below 0. Empty and "."
// parts leave the depth as it is.
bool is_enclosed(std::string_view name) {
  if (name.starts_with('/')) return false;
  long depth = 0;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

void extract(const fs::path& zip_path, const fs::path& folder) {
  // A regular file only, opened without waiting: a named pipe or a device
  // under the archive's name is refused at once.
  const FilePrimitives files;
  RegularFile opened = files.open_regular_file(zip_path.string());
  if (opened.failure) {
    if (opened.failure->kind == FileReadFailure::Kind::system) throw AppError::io_errno(opened.failure->error_number);
    throw AppError::io_text(opened.failure->text);
  }
  UniqueFd file = std::move(opened.file);
  int code = 0;
  // ZIP_CHECKCONS asks libzip for its stricter consistency checks when it opens the archive.
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(file.get(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  // On this throw `file` still owns the descriptor and closes it during unwinding. Only after a
  // successful open does ownership pass to the archive.
  if (!archive) throw zip_error_code(code);
  file.release();  // the archive closes it

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) throw zip_error(zip_get_error(archive.get()));
  // The entry count is checked before any entry is read, so an archive listing more than
  // max_entries unpacks nothing.
  if (static_cast<zip_uint64_t>(count) > max_entries) {
    throw AppError::invalid_input("Template zip has too many entries: " + std::to_string(count));
  }

  zip_uint64_t total = 0;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_GUESS, &stat) != 0) {
      throw zip_error(zip_get_error(archive.get()));
    }
    // Encryption and method are only judged when libzip reports them as valid for the entry.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      throw zip_error_code(ZIP_ER_ENCRNOTSUPP);
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
      throw zip_error_code(ZIP_ER_COMPNOTSUPP);
    }
    // An entry without a reported name is treated as the empty name.
    const std::string name = (stat.valid & ZIP_STAT_NAME) && stat.name != nullptr ? stat.name : "";
    if (name.find('\0') != std::string::npos || !is_enclosed(name)) {
      throw AppError::invalid_input("Template zip contains unsafe path: " + name);
    }
    if (is_link(archive.get(), index)) {
      throw AppError::invalid_input("Template zip contains unsupported symlink: " + name);
    }
    const zip_uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    // The running total saturates instead of wrapping. A huge declared size pushes it to
    // UINT64_MAX, which always exceeds max_total_bytes, so the archive is refused before that
    // entry is written.
    total = declared > UINT64_MAX - total ? UINT64_MAX : total + declared;
    if (total > max_total_bytes) throw AppError::invalid_input("Template zip is too large after extraction");

    // is_enclosed has already shown that every ".." stays inside, so normalising keeps the target
    // under `folder`.
    const fs::path target = (folder / fs::path(name)).lexically_normal();
    // A name ending in either slash kind is a folder entry and only creates folders.
    if (name.ends_with('/') || name.ends_with('\\')) {
      make_folders(target);
    } else {
      unpack_file(archive.get(), index, name, declared, target);
    }
  }
}

}  // namespace kestrane::template_zip
