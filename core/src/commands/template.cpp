#include "commands/template.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "commands/catalog/templates.hpp"
#include "commands/template_builtin.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/app_errors.hpp"
#include "lib/wire/toml_record.hpp"
#include "models/project_toml.hpp"
#include "services/portable.hpp"
#include "services/project_files.hpp"
#include "services/stored_file.hpp"
#include "services/template_zip.hpp"
#include "util/file_primitives.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace fs = std::filesystem;
using models::TemplateInfo;
using models::TemplateMeta;

namespace {

constexpr std::size_t max_template_id = 96;

bool present(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string read_text(const fs::path& path) {
  std::string bytes;
  const FilePrimitives files;
  if (const auto failure = files.read_whole_file(path.string(), bytes)) throw AppError::io_text(failure->text);
  if (!utf8::is_valid(bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

// Writes a file of a project or template being made, through its owner,
// making the folders on the way.
void write_text(const project_files::ProjectFiles& folder, const std::string& relative, std::string_view text) {
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string::npos) folder.make_folders(relative.substr(0, slash));
  folder.write(relative, text);
}

// The identity of a folder, to leave it out of a copy however it is reached.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

std::vector<Identity> identities(const std::vector<fs::path>& folders) {
  std::vector<Identity> found;
  for (const fs::path& folder : folders) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) found.push_back({info.st_dev, info.st_ino});
  }
  return found;
}

bool one_of(const std::string& path, const std::vector<Identity>& skipped) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return std::find(skipped.begin(), skipped.end(), Identity{info.st_dev, info.st_ino}) != skipped.end();
}

std::string_view first_component(std::string_view relative) { return relative.substr(0, relative.find('/')); }

// Makes `folder` only when nothing is there yet, so that two requests never
// fill one folder. Returns false when something is.
bool make_new_folder(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0) return true;
  if (errno == EEXIST) return false;
  throw AppError::io_errno(errno);
}

// A new project's folder, in the folder the writer chose (made as needed).
bool make_project_folder(const fs::path& folder) {
  as_app_errors([&] { fs::create_directories(folder.parent_path()); });
  return make_new_folder(folder, 0777);
}

// A new template's folder, in the templates folder of the data root: that
// one and the data root, when missing, are made the writer's alone.
bool make_template_folder(const fs::path& folder) {
  as_app_errors([&] { stored_file::create_folders(folder.parent_path()); });
  return make_new_folder(folder, stored_file::private_folder_mode);
}

// Removes a folder this command made, unless it is handed over at the end.
class MadeFolder {
 public:
  explicit MadeFolder(fs::path path) : path_(std::move(path)) {}
  ~MadeFolder() {
    if (keep_) return;
    std::error_code ignored;
    const FilePrimitives files;
    files.remove_all(path_, ignored);
  }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  void keep() { keep_ = true; }

 private:
  fs::path path_;
  bool keep_ = false;
};

// A project's name is one folder's name: nothing that leads elsewhere.
void validate_project_name(const std::string& name) {
  const bool leads_elsewhere =
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || name == "." || name == "..";
  if (leads_elsewhere) {
    throw AppError::invalid_input("Invalid project name: " + utf8::lossy(name) +
                                  ". A project name cannot hold \"/\", \"\\\" or a NUL character, nor be \".\" "
                                  "or \"..\".");
  }
  if (name.find_first_not_of(" \t") == std::string::npos) throw AppError::invalid_input("A project needs a name");
}

// A NUL byte would cut a path short and point the system at another file.
void refuse_nul(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) throw AppError::io_text("file name contained an unexpected NUL byte");
}

// A user template never takes a built-in one's id: that id always names the
// built-in template, so a user's "Novel" becomes "novel-custom".
std::string user_template_id(std::string id) {
  if (is_builtin_template(id)) id += "-custom";
  return id;
}

TemplateInfo info_of(const TemplateMeta& meta) {
  return TemplateInfo{meta.id, meta.name, meta.description, meta.category, false};
}

std::string write_meta(const TemplateMeta& meta) {
  try {
    return models::write_template_meta(meta);
  } catch (const std::exception& error) {
    throw AppError::toml_serialize(error.what());
  }
}

}  // namespace

fs::path templates_root_dir(const fs::path& data_root) {
  const char* value = std::getenv("KESTRANE_TEMPLATES_DIR");
  if (value != nullptr && *value != '\0' && utf8::is_valid(value)) return value;
  return data_root / "templates";
}

void validate_template_id(std::string_view id) {
  const bool valid = !id.empty() && id.size() <= max_template_id &&
                     id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  if (!valid) throw AppError::invalid_input("Invalid template id: " + std::string(id));
}

std::string slugify_template_name(std::string_view name) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string slug;
  for (int32_t at = 0; at < text.length();) {
    const UChar32 c = text.char32At(at);
    at += U16_LENGTH(c);
    const int8_t type = u_charType(c);
    const bool alnum = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                       type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (alnum) {
      utf8::append(slug, static_cast<char32_t>(c));
    } else {
      slug += '-';
    }
  }
  const std::size_t begin = slug.find_first_not_of('-');
  slug = begin == std::string::npos ? std::string() : slug.substr(begin, slug.find_last_not_of('-') - begin + 1);
  validate_template_id(slug);
  return slug;
}

std::vector<TemplateInfo> list_templates_in(const fs::path& root) {
  std::vector<TemplateInfo> result = builtin_templates();
  if (!present(root)) return result;
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) throw AppError::io(error);
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const fs::path meta_file = it->path() / "template.toml";
    if (!is_folder(it->path()) || !present(meta_file)) continue;
    const std::string text = read_text(meta_file);
    try {
      result.push_back(info_of(models::parse_template_meta(text)));
    } catch (const wire::TomlError&) {
      // A folder whose description does not read is not a template.
    }
  }
  if (error) throw AppError::io(error);
  return result;
}

void delete_template_in(const fs::path& root, const std::string& template_id) {
  validate_template_id(template_id);
  const fs::path folder = root / template_id;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) throw AppError::file_not_found("Template not found: " + template_id);
  const FilePrimitives files;
  as_app_errors([&] { files.remove_all(folder); });
}

TemplateInfo save_project_as_template_in(const fs::path& root, const std::string& project_dir,
                                         const std::string& template_name, const std::vector<fs::path>& skip) {
  refuse_nul(project_dir);
  const fs::path project(project_dir);
  if (!present(project / ".kestrane")) {
    throw AppError::invalid_input("Not a Kestrane project (no .kestrane directory)");
  }
  const std::string id = user_template_id(slugify_template_name(template_name));
  const fs::path destination = root / id;
  if (present(destination) || !make_template_folder(destination)) {
    throw AppError::invalid_input("Template '" + id + "' already exists");
  }
  MadeFolder made(destination);
  std::vector<fs::path> left_out = skip;
  left_out.push_back(destination);
  const std::vector<Identity> skipped = identities(left_out);
  // The project's configuration and its visible files and folders, read
  // through the project's owner: nothing a link leads to outside it.
  const project_files::ProjectFiles from(project_dir);
  const project_files::ProjectFiles to(destination.string());
  const auto visible = [](std::string_view relative) {
    const std::string_view top = first_component(relative);
    return !top.starts_with('.') || top == ".kestrane";
  };
  project_files::copy_tree(
      from, to, [&](std::string_view folder) { return visible(folder) && !one_of(from.path_of(folder), skipped); },
      visible);
  const TemplateMeta meta{id, template_name, "", std::string(models::default_template_category)};
  write_text(to, "template.toml", write_meta(meta));
  made.keep();
  return info_of(meta);
}

std::string create_project_from_template_in(const fs::path& root, const std::string& template_id,
                                            const std::string& project_name, const std::string& parent_dir,
                                            const std::string& locale, std::chrono::system_clock::time_point now) {
  refuse_nul(parent_dir);
  validate_project_name(project_name);
  const bool builtin = is_builtin_template(template_id);
  // The id names a folder under the templates root, never one elsewhere.
  if (!builtin) validate_template_id(template_id);
  const fs::path target = fs::path(parent_dir) / project_name;
  const auto already = [&] { return AppError::invalid_input("Directory already exists: " + target.string()); };
  if (present(target)) throw already();
  const fs::path source = root / template_id;
  // A template that is not there is refused before anything is made.
  if (!builtin && !present(source / ".kestrane")) {
    throw AppError::file_not_found("Template .kestrane dir not found: " + (source / ".kestrane").string());
  }
  if (!make_project_folder(target)) throw already();
  MadeFolder made(target);
  const project_files::ProjectFiles project(target.string());
  const bool chinese = wants_chinese(locale);
  if (builtin) {
    for (const StarterFile& file : builtin_starter_files(template_id, project_name, chinese, utc_date(now))) {
      write_text(project, file.path, file.content);
    }
    write_text(project, ".kestrane/project.toml", builtin_project_toml(template_id, project_name, chinese));
  } else {
    // The template's files, read through its owner: only regular files
    // inside it, each within the reader's limit.
    const project_files::ProjectFiles from(source.string());
    project_files::copy_tree(from, project, {}, [](std::string_view file) { return file != "template.toml"; });
    const std::string config_file = ".kestrane/project.toml";
    if (project.is_file(config_file)) {
      std::string text = project.read(config_file).bytes;
      if (!utf8::is_valid(text)) throw AppError::io_text("stream did not contain valid UTF-8");
      std::optional<models::ProjectConfig> config;
      try {
        config = models::parse_project_toml(text);
      } catch (const wire::TomlError&) {
        // A file that does not read is kept as the template has it.
      }
      if (config) {
        config->project.name = project_name;
        std::string rewritten;
        try {
          rewritten = models::write_project_toml(*config);
        } catch (const std::exception& error) {
          throw AppError::toml_serialize(error.what());
        }
        project.write(config_file, rewritten);
      }
    }
  }
  made.keep();
  return utf8::lossy(target.string());
}

namespace {

// The archive's file name up to its last dot, or "imported".
std::string archive_stem(const std::string& zip_path) {
  const fs::path name = fs::path(zip_path).filename();
  const std::string stem = name.stem().string();
  if (name.empty() || stem.empty() || !utf8::is_valid(stem)) return "imported";
  return stem;
}

// The folder that becomes the template: the only top-level folder, not
// counting "__MACOSX", else the extraction folder itself. A lone ".kestrane"
// is the template's own configuration, never a folder around it.
fs::path template_root_of(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) throw AppError::io(error);
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    if (utf8::lossy(it->path().filename().string()) == "__MACOSX") continue;
    entries.push_back(it->path());
  }
  if (entries.size() == 1 && is_folder(entries.front()) && entries.front().filename() != ".kestrane") {
    return entries.front();
  }
  return folder;
}

}  // namespace

TemplateInfo import_template_zip_in(const fs::path& root, const std::string& zip_path) {
  refuse_nul(zip_path);
  if (!present(zip_path)) throw AppError::file_not_found(zip_path);
  const std::string stem = archive_stem(zip_path);
  const template_zip::ExtractionFolder extraction;
  template_zip::extract(zip_path, extraction.path());
  const fs::path source = template_root_of(extraction.path());

  TemplateMeta meta;
  const bool has_meta = present(source / "template.toml");
  if (has_meta) {
    meta = as_app_errors([&] { return models::parse_template_meta(read_text(source / "template.toml")); });
    validate_template_id(meta.id);
  } else if (present(source / ".kestrane")) {
    meta = TemplateMeta{slugify_template_name(stem), stem, "", std::string(models::default_template_category)};
  } else {
    throw AppError::invalid_input("Zip must contain a .kestrane directory or template.toml");
  }
  const bool renamed = is_builtin_template(meta.id);
  meta.id = user_template_id(std::move(meta.id));

  const fs::path destination = root / meta.id;
  if (present(destination) || !make_template_folder(destination)) {
    throw AppError::invalid_input("Template '" + meta.id + "' already exists");
  }
  MadeFolder made(destination);
  const project_files::ProjectFiles to(destination.string());
  project_files::copy_tree(project_files::ProjectFiles(source.string()), to);
  if (renamed || !present(destination / "template.toml")) write_text(to, "template.toml", write_meta(meta));
  made.keep();
  return info_of(meta);
}

std::string default_project_location_in(const std::string& home, const std::optional<std::string>& documents) {
  if (documents && documents->starts_with('/') && *documents != home && is_folder(*documents)) return *documents;
  const fs::path fallback = fs::path(home) / "Documents";
  return is_folder(fallback) ? fallback.string() : home;
}

namespace {

fs::path data_root() { return portable::data_root(); }

std::string default_project_location() {
  // The home folder and the documents folder as the desktop names them
  // (XDG_DOCUMENTS_DIR of user-dirs.dirs), both as GLib reads them.
  const gchar* home_dir = g_get_home_dir();
  const std::string home = home_dir != nullptr && *home_dir == '/' ? home_dir : "/";
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return default_project_location_in(home, documents != nullptr ? std::optional<std::string>(documents) : std::nullopt);
}

std::vector<TemplateInfo> list_templates() { return list_templates_in(templates_root_dir(data_root())); }

void delete_template(const std::string& template_id) {
  delete_template_in(templates_root_dir(data_root()), template_id);
}

TemplateInfo save_project_as_template(const std::string& project_dir, const std::string& template_name) {
  const fs::path root = templates_root_dir(data_root());
  // Never copy the program's own data (settings, other templates) into a template.
  return save_project_as_template_in(root, project_dir, template_name, {data_root(), root});
}

std::string create_project_from_template(const std::string& template_id, const std::string& project_name,
                                         const std::string& parent_dir, const std::string& locale) {
  return create_project_from_template_in(templates_root_dir(data_root()), template_id, project_name, parent_dir, locale,
                                         std::chrono::system_clock::now());
}

TemplateInfo import_template_zip(const std::string& zip_path) {
  return import_template_zip_in(templates_root_dir(data_root()), zip_path);
}

}  // namespace

void bind_template_commands(command::CommandTable& table) {
  table.bind(catalog::list_templates, &list_templates);
  table.bind(catalog::create_project_from_template, &create_project_from_template);
  table.bind(catalog::default_project_location, &default_project_location);
  table.bind(catalog::save_project_as_template, &save_project_as_template);
  table.bind(catalog::delete_template, &delete_template);
  table.bind(catalog::import_template_zip, &import_template_zip);
}

}  // namespace kestrane::commands
