#include "lib/wire/type_schema.hpp"

namespace kestrane::wire {

const Json* TypeSchema::find(std::string_view path) const {
  const auto it = index_.find(std::string(path));
  return it == index_.end() ? nullptr : &records_[it->second];
}

Json TypeSchema::records_json() const {
  Json out = Json::array();
  for (const auto& record : records_) out.push_back(record);
  return out;
}

bool TypeSchema::reserve(const std::string& path) {
  if (index_.contains(path)) return false;
  index_.emplace(path, records_.size());
  records_.emplace_back(nullptr);
  return true;
}

void TypeSchema::fill(const std::string& path, Json record) { records_[index_.at(path)] = std::move(record); }

Json primitive_expression(std::string_view name) { return Json{{"kind", "primitive"}, {"name", name}}; }

Json reference_expression(const std::string& path) { return Json{{"kind", "ref"}, {"path", path}}; }

std::string full_path(std::string_view module, std::string_view name) {
  if (module.empty()) return std::string(name);
  return std::string(module) + "::" + std::string(name);
}

Json optional_text(std::string_view text) { return text.empty() ? Json(nullptr) : Json(text); }

std::string doc_comment(std::string_view text) {
  if (text.empty()) return {};
  std::string out = " ";
  for (const char c : text) {
    out += c;
    if (c == '\n') out += ' ';
  }
  return out;
}

}  // namespace kestrane::wire
