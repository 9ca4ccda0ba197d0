/*
 * Builds AppError values through one factory per variant. The constructor composes the page-facing
 * message once, as the variant's fixed prefix followed by the detail, and app_error_to_ipc sends
 * that message as a JSON string. Errors the operating system reports take their text from
 * os_error_text, and positioned TOML errors take theirs from toml_error_text.
 */
#include "lib/dispatch/app_error.hpp"

#include <nlohmann/json.hpp>

#include "lib/wire/toml_error_text.hpp"
#include "util/os_error.hpp"

namespace kestrane {
namespace {

std::string_view prefix_of(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::io:
      return "IO error: ";
    case AppError::Kind::toml_parse:
      return "TOML parse error: ";
    case AppError::Kind::toml_serialize:
      return "TOML serialize error: ";
    case AppError::Kind::json:
      return "JSON error: ";
    case AppError::Kind::file_not_found:
      return "File not found: ";
    case AppError::Kind::not_a_directory:
      return "Not a directory: ";
    case AppError::Kind::path_not_allowed:
      return "Path not allowed: ";
    case AppError::Kind::invalid_input:
      return "Invalid input: ";
    case AppError::Kind::other:
      // The `other` variant, like any value outside the list, gets no prefix, so its text is sent
      // as given.
      break;
  }
  return "";
}

}  // namespace

// message_ reads detail_, which works only because detail_ is declared before message_; reordering
// the fields would make it read an unconstructed string.
AppError::AppError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), message_(std::string(prefix_of(kind)) + detail_) {}

AppError AppError::io(const std::error_code& code) {
  // Codes from the generic or system category carry an operating-system error number and take
  // os_error_text; any other category supplies its own message.
  const bool from_os = code.category() == std::generic_category() || code.category() == std::system_category();
  return {Kind::io, from_os ? os_error_text(code.value()) : code.message()};
}

AppError AppError::io_errno(int error_number) { return {Kind::io, os_error_text(error_number)}; }

AppError AppError::io_text(std::string text) { return {Kind::io, std::move(text)}; }

AppError AppError::toml_parse(std::string reader_message) { return {Kind::toml_parse, std::move(reader_message)}; }

AppError AppError::toml_parse_at(std::string_view source, std::size_t line, std::size_t column, std::size_t span,
                                 std::string_view reason) {
  return {Kind::toml_parse, toml_error_text(source, line, column, span, reason)};
}

AppError AppError::toml_serialize(std::string writer_message) {
  return {Kind::toml_serialize, std::move(writer_message)};
}

AppError AppError::json(std::string reader_message) { return {Kind::json, std::move(reader_message)}; }

// A wire error keeps the JSON prefix and uses its what() text as the detail.
AppError AppError::json(const wire::Error& error) { return {Kind::json, error.what()}; }

AppError AppError::file_not_found(std::string text) { return {Kind::file_not_found, std::move(text)}; }

AppError AppError::not_a_directory(std::string text) { return {Kind::not_a_directory, std::move(text)}; }

AppError AppError::path_not_allowed(std::string text) { return {Kind::path_not_allowed, std::move(text)}; }

AppError AppError::invalid_input(std::string text) { return {Kind::invalid_input, std::move(text)}; }

AppError AppError::other(std::string text) { return {Kind::other, std::move(text)}; }

wire::Json app_error_to_ipc(const AppError& error) { return error.message(); }

}  // namespace kestrane
