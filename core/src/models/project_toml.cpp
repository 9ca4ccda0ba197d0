#include "models/project_toml.hpp"

#include <string>

#include "lib/wire/toml_record.hpp"
#include "lib/wire/toml_text.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::models {
namespace {

// A TOML value for what the wire writer made of a field: a string, a
// boolean, a whole number or a list of them.
std::string toml_value(const wire::Json& value) {
  if (value.is_string()) return wire::toml_string(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return value.dump();
  if (value.is_array()) {
    std::string raw = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) raw += ", ";
      raw += toml_value(value[i]);
    }
    return raw + ']';
  }
  throw wire::WriteError("a project file holds no " + std::string(value.type_name()) + " values");
}

class TomlWriter {
 public:
  void header(std::string_view name) {
    if (!text_.empty()) text_ += '\n';
    text_ += '[';
    text_ += name;
    text_ += "]\n";
  }

  void value(std::string_view key, const wire::Json& value) {
    text_ += wire::toml_key(key);
    text_ += " = ";
    text_ += toml_value(value);
    text_ += '\n';
  }

  /// Every field of a flat record, in its declared order and under its wire
  /// name, as the record's wire shape says; an unset field is left out.
  template <class T>
  void fields(const T& record) {
    const wire::Json encoded = wire::encode(record);
    for (const std::string& key : wire::field_wire_names<T>()) {
      const auto found = encoded.find(key);
      if (found != encoded.end() && !found->is_null()) value(key, *found);
    }
  }

  template <class T>
  void table(std::string_view name, const T& record) {
    header(name);
    fields(record);
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

ProjectConfig parse_project_toml(std::string_view text) { return wire::read_toml<ProjectConfig>(text); }

std::string write_project_toml(const ProjectConfig& config, EmptyOutline empty_outline) {
  TomlWriter out;
  if (config.active_image_host_id) out.value("active_image_host_id", *config.active_image_host_id);
  out.table("project", config.project);
  if (!config.outline.order.empty() || empty_outline == EmptyOutline::written) out.table("outline", config.outline);
  out.table("writing", config.writing);
  if (!is_default_view(config.view)) out.table("view", config.view);
  if (!is_default_new_file(config.new_file)) out.table("new_file", config.new_file);
  if (!is_default_plugins(config.plugins)) {
    out.header("plugins.enabled");
    for (const auto& [id, on] : config.plugins.enabled) out.value(id, on);
  }
  return out.take();
}

}  // namespace kestrane::models
