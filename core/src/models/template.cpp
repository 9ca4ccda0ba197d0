/*
 * Reads "template.toml" through the wire TOML reader, and writes it line by line, quoting each
 * value with toml_string. All four keys are always written, even when a value is empty.
 */
#include "models/template.hpp"

#include "lib/wire/toml_record.hpp"
#include "lib/wire/toml_text.hpp"

namespace kestrane::models {

TemplateMeta parse_template_meta(std::string_view text) { return wire::read_toml<TemplateMeta>(text); }

std::string write_template_meta(const TemplateMeta& meta) {
  std::string text;
  text += "id = " + wire::toml_string(meta.id) + "\n";
  text += "name = " + wire::toml_string(meta.name) + "\n";
  text += "description = " + wire::toml_string(meta.description) + "\n";
  text += "category = " + wire::toml_string(meta.category) + "\n";
  return text;
}

}  // namespace kestrane::models
