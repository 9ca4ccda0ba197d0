/*
 * Turns the TOML library's parse errors and the codecs' own failures into TomlError messages that
 * mark the faulty source line, and converts TOML nodes into the Json values the codecs read. Codec
 * code throws a Failure through fail or fail_type, naming the node at fault. report then turns
 * that Failure into a TomlError, positioned when the node has a known place.
 */
#include "lib/wire/toml_record.hpp"

#include <sstream>

#include "lib/wire/toml_error_text.hpp"

namespace kestrane::wire {

// Keeps the full report as the error message and the bare reason apart.
TomlError::TomlError(std::string report, std::string reason) : Error(std::move(report)), reason_(std::move(reason)) {}

namespace toml_detail {
namespace {

// The span of a region on its first line; a region that runs on is marked to
// the end of that line.
std::size_t span_of(const toml::source_region& region) {
  // A region over several lines gives npos, which toml_error_text cuts to the rest of the first
  // line. On one line, columns 8 to 12 give 4, and an empty or reversed region gives 1.
  if (region.end.line != region.begin.line) return std::string_view::npos;
  return region.end.column > region.begin.column ? region.end.column - region.begin.column : 1;
}

TomlError positioned(std::string_view source, const toml::source_region& region, const std::string& reason) {
  return TomlError(toml_error_text(source, region.begin.line, region.begin.column, span_of(region), reason), reason);
}

std::string toml_text(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

}  // namespace

toml::table parse_document(std::string_view source) {
  try {
    return toml::parse(source);
  } catch (const toml::parse_error& error) {
    // The library's description becomes the reason, and its region becomes the place.
    throw positioned(source, error.source(), std::string(error.description()));
  }
}

TomlError report(std::string_view source, const toml::table& root, const Failure& failure) {
  if (failure.at == nullptr || failure.at == &root || failure.at->source().begin.line == 0) {
    return TomlError(toml_error_text(failure.reason, ""), failure.reason);
  }
  return positioned(source, failure.at->source(), failure.reason);
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "map";
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "datetime";
    default:
      return describe_found(scalar_json(node));
  }
}

Json scalar_json(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  // As the JSON parser gives them: the codecs take a signed number for a
  // negative one.
  if (const auto* integer = node.as_integer()) {
    const std::int64_t n = integer->get();
    // 5 becomes an unsigned 5, and -5 a signed -5.
    return n < 0 ? Json(n) : Json(static_cast<std::uint64_t>(n));
  }
  if (const auto* number = node.as_floating_point()) return number->get();
  if (const auto* flag = node.as_boolean()) return flag->get();
  return nullptr;
}

Json to_json(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    Json out = Json::object();
    for (const auto& [key, value] : *table) append_member(out, std::string(key.str()), to_json(value));
    return out;
  }
  if (const auto* elements = node.as_array()) {
    Json out = Json::array();
    for (const auto& element : *elements) out.push_back(to_json(element));
    return out;
  }
  // Dates and times become their TOML text, written out by toml_text.
  if (node.is_date() || node.is_time() || node.is_date_time()) return toml_text(node);
  return scalar_json(node);
}

void fail(const toml::node* at, std::string reason) { throw Failure{std::move(reason), at}; }

void fail_type(const toml::node& found, std::string_view expected) {
  fail(&found, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

}  // namespace toml_detail
}  // namespace kestrane::wire
