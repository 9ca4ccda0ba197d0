#include "models/project_toml.hpp"

#include <cstdint>
#include <optional>

#include "lib/wire/toml_record.hpp"
#include "lib/wire/toml_text.hpp"

namespace kestrane::models {
namespace {

class TomlWriter {
 public:
  void header(std::string_view name) {
    if (!text_.empty()) text_ += '\n';
    text_ += '[';
    text_ += name;
    text_ += "]\n";
  }

  void value(std::string_view key, const std::string& raw) {
    text_ += wire::toml_key(key);
    text_ += " = ";
    text_ += raw;
    text_ += '\n';
  }

  void text(std::string_view key, const std::string& value_text) { value(key, wire::toml_string(value_text)); }
  void flag(std::string_view key, bool on) { value(key, on ? "true" : "false"); }
  void number(std::string_view key, std::uint64_t n) { value(key, std::to_string(n)); }

  void text_list(std::string_view key, const std::vector<std::string>& items) {
    std::string raw = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) raw += ", ";
      raw += wire::toml_string(items[i]);
    }
    raw += ']';
    value(key, raw);
  }

  void text(std::string_view key, const std::optional<std::string>& v) {
    if (v) text(key, *v);
  }
  void flag(std::string_view key, const std::optional<bool>& v) {
    if (v) flag(key, *v);
  }
  void number(std::string_view key, const std::optional<std::uint16_t>& v) {
    if (v) number(key, *v);
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

ProjectConfig parse_project_toml(std::string_view text) { return wire::read_toml<ProjectConfig>(text); }

std::string write_project_toml(const ProjectConfig& config) {
  TomlWriter out;
  if (config.active_image_host_id) out.text("active_image_host_id", *config.active_image_host_id);

  out.header("project");
  out.text("name", config.project.name);
  out.text("type", config.project.project_type);
  out.text("version", config.project.version);

  out.header("outline");
  out.text_list("order", config.outline.order);

  out.header("writing");
  out.number("daily_goal", config.writing.daily_goal);
  out.number("auto_save_minutes", config.writing.auto_save_minutes);

  if (!is_default_view(config.view)) {
    out.header("view");
    out.text("sort_mode", config.view.sort_mode);
    out.flag("show_hidden_files", config.view.show_hidden_files);
    out.flag("wrap_file_names", config.view.wrap_file_names);
    out.number("sidebar_font_size", config.view.sidebar_font_size);
  }

  if (!is_default_new_file(config.new_file)) {
    out.header("new_file");
    out.text("template", config.new_file.template_name);
    out.flag("detect_from_folder", config.new_file.detect_from_folder);
    out.flag("auto_rename_from_h1", config.new_file.auto_rename_from_h1);
    out.text("default_dir", config.new_file.default_dir);
    out.text("last_used_dir", config.new_file.last_used_dir);
  }

  if (!is_default_plugins(config.plugins)) {
    out.header("plugins.enabled");
    for (const auto& [id, on] : config.plugins.enabled) out.flag(id, on);
  }
  return out.take();
}

}  // namespace kestrane::models
