#include "lib/wire/wire_text.hpp"

#include <vector>

#include "lib/wire/json_fast_reader.hpp"
#include "lib/wire/json_fast_writer.hpp"
#include "util/utf8.hpp"

namespace kestrane::wire {
namespace {

using ObjectMembers = Json::object_t::Container;

ObjectMembers& object_members(Json& object) { return *object.get_ptr<Json::object_t*>(); }

// Builds the value from parser events. Keeps repeated keys (see parse()) and
// stops at the nesting limit.
class DomBuilder {
 public:
  explicit DomBuilder(Json& root) : root_(root) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  // The library hands every non-negative integer to number_unsigned, so a
  // zero here was written "-0": keep its sign by reading it as a float, which
  // the integer readers then refuse.
  bool number_integer(Json::number_integer_t value) { return place(value == 0 ? Json(-0.0) : Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(Json(value)); }
  bool string(std::string& value) { return place(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& value) {
    pending_key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    error_position_ = position;
    error_text_ = error.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::size_t error_position() const { return error_position_; }
  const std::string& error_text() const { return error_text_; }

 private:
  // Puts a value where the parser stands and returns its address, which
  // stays valid while the value is the last member of every open container.
  Json* put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *stack_.back();
    if (container.is_array()) {
      container.get_ptr<Json::array_t*>()->push_back(std::move(value));
      return &container.get_ptr<Json::array_t*>()->back();
    }
    ObjectMembers& members = object_members(container);
    members.emplace_back(std::move(pending_key_), std::move(value));
    return &members.back().second;
  }

  bool place(Json value) {
    put(std::move(value));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= max_nesting_depth) {
      too_deep_ = true;
      return false;
    }
    stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string error_text_;
};

// Line and column (both from 1) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start + 1};
}

// Offset of the bracket that opens one level more than allowed. Only called
// once the parser has stopped there, so the text before it is valid JSON.
std::size_t offset_of_first_too_deep_bracket(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting_depth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error while parsing …" or "[json.exception.
// type_error.316] invalid UTF-8 byte …"; the position is ours to give.
std::string reason_of(std::string_view library_text) {
  if (library_text.starts_with('[')) {
    const std::size_t end = library_text.find("] ");
    if (end != std::string_view::npos) library_text.remove_prefix(end + 2);
  }
  if (library_text.starts_with("parse error")) {
    const std::size_t colon = library_text.find(": ");
    if (colon != std::string_view::npos) library_text.remove_prefix(colon + 2);
  }
  // The library quotes the bytes it last read, which need not be UTF-8.
  return utf8::lossy(library_text);
}

std::string dump_checked(const Json& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const Json::type_error& error) {
    throw WriteError(reason_of(error.what()));
  }
}

}  // namespace

Json parse(std::string_view text) {
  {
    Json root;
    DomBuilder builder(root);
    if (fast_json::read(text, builder)) return root;
  }
  // Not valid, or not simple enough for the fast reader: the library reads
  // it again and says what is wrong and where.
  Json root;
  DomBuilder builder(root);
  if (Json::sax_parse(text.begin(), text.end(), &builder)) return root;

  if (builder.too_deep()) {
    const auto [line, column] = line_and_column(text, offset_of_first_too_deep_bracket(text));
    throw ParseError("recursion limit exceeded", line, column);
  }
  // The library counts the offending byte as read.
  const std::size_t offset = builder.error_position() == 0 ? 0 : builder.error_position() - 1;
  const auto [line, column] = line_and_column(text, offset);
  throw ParseError(reason_of(builder.error_text()), line, column);
}

std::string write_compact(const Json& value) {
  std::string text;
  if (write_compact_fast(value, text)) return text;
  return dump_checked(value, -1);
}

std::string write_pretty(const Json& value) { return dump_checked(value, 2); }

void append_member(Json& object, std::string key, Json value) {
  object_members(object).emplace_back(std::move(key), std::move(value));
}

}  // namespace kestrane::wire
