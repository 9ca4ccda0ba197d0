#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/wire/wire_error.hpp"

namespace kestrane {

/// The error of nearly every command that can fail. Thrown by handlers and
/// turned into the reply's error value by the dispatcher (app_error_to_ipc).
class AppError : public std::exception {
 public:
  /// The variants, in their fixed order.
  enum class Kind {
    io,
    toml_parse,
    toml_serialize,
    json,
    file_not_found,
    not_a_directory,
    path_not_allowed,
    invalid_input,
    other,
  };

  /// An error the operating system reported: "… (os error N)".
  static AppError io(const std::error_code& code);
  static AppError io_errno(int error_number);
  /// An input/output error the program made, with its own message.
  static AppError io_text(std::string text);

  /// The TOML reader's message as it stands (see toml_error_text).
  static AppError toml_parse(std::string reader_message);
  /// The TOML reader's message for an error at a place in `source`.
  static AppError toml_parse_at(std::string_view source, std::size_t line, std::size_t column, std::size_t span,
                                std::string_view reason);
  static AppError toml_serialize(std::string writer_message);

  static AppError json(std::string reader_message);
  static AppError json(const wire::Error& error);

  static AppError file_not_found(std::string text);
  static AppError not_a_directory(std::string text);
  static AppError path_not_allowed(std::string text);
  static AppError invalid_input(std::string text);
  /// A finished message, sent without a prefix (publishing and image-host
  /// errors, poisoned locks).
  static AppError other(std::string text);

  Kind kind() const { return kind_; }
  /// What the variant carries: the text in place of the template's placeholder.
  const std::string& detail() const { return detail_; }
  /// The text sent to the page.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  /// For errors of one variant that callers catch by their own type.
  AppError(Kind kind, std::string detail);

 private:
  Kind kind_;
  std::string detail_;
  std::string message_;
};

/// The error value of a reply: the message as a JSON string.
wire::Json app_error_to_ipc(const AppError& error);

}  // namespace kestrane
