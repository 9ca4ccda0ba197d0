/*
 * Derives wire names from declared names. Handler parameters and fields start as snake_case,
 * variants as UpperCamelCase, and each is converted under a RenameAll rule. rename_all_label gives
 * the label the schema prints for a rule. Every helper works byte by byte on ASCII letters, so any
 * other byte passes through unchanged.
 */
#include "lib/wire/wire_names.hpp"

namespace kestrane::wire {
namespace {

// ASCII only: the <cctype> functions follow the process locale, which the
// toolkit sets from the user's, and a Turkish one leaves 'i' without its
// capital ("file_id" would become "fileid").
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Puts `separator` before every capital except the first and lowercases every letter, so
// "FileOpen" with '_' gives "file_open". Consecutive capitals each start a word: "HTTPError" gives
// "h_t_t_p_error".
std::string separate_words(std::string_view upper_camel, char separator) {
  std::string out;
  for (std::size_t i = 0; i < upper_camel.size(); ++i) {
    const char c = upper_camel[i];
    if (i > 0 && is_upper(c)) out += separator;
    out += lower(c);
  }
  return out;
}

}  // namespace

// Drops every underscore and capitalises the byte after it, so "show_hidden" gives "showHidden".
// The flag is set, not counted, so "a__b" gives "aB", and a trailing underscore leaves nothing.
std::string camel_case_key(std::string_view parameter_name) {
  std::string out;
  bool capitalise_next = false;
  for (const char c : parameter_name) {
    if (c == '_') {
      capitalise_next = true;
    } else {
      out += capitalise_next ? upper(c) : c;
      capitalise_next = false;
    }
  }
  return out;
}

// Fields are already snake_case, so the snake_case and lowercase rules keep them as declared. Only
// camelCase ("file_id" gives "fileId") and kebab-case ("file-id") change them.
std::string rename_field(std::string_view declared, RenameAll rule) {
  switch (rule) {
    case RenameAll::camel_case:
      return camel_case_key(declared);
    case RenameAll::kebab_case: {
      std::string out(declared);
      for (char& c : out) {
        if (c == '_') c = '-';
      }
      return out;
    }
    case RenameAll::none:
    case RenameAll::snake_case:
    case RenameAll::lower_case:
      break;
  }
  return std::string(declared);
}

// camelCase lowers only the first byte ("OpenFile" gives "openFile"), while lowercase lowers every
// byte and adds no separator ("openfile").
std::string rename_variant(std::string_view declared, RenameAll rule) {
  switch (rule) {
    case RenameAll::snake_case:
      return separate_words(declared, '_');
    case RenameAll::kebab_case:
      return separate_words(declared, '-');
    case RenameAll::lower_case: {
      std::string out(declared);
      for (char& c : out) c = lower(c);
      return out;
    }
    case RenameAll::camel_case: {
      std::string out(declared);
      if (!out.empty()) out[0] = lower(out[0]);
      return out;
    }
    case RenameAll::none:
      break;
  }
  return std::string(declared);
}

std::string_view rename_all_label(RenameAll rule) {
  switch (rule) {
    case RenameAll::camel_case:
      return "camelCase";
    case RenameAll::snake_case:
      return "snake_case";
    case RenameAll::kebab_case:
      return "kebab-case";
    case RenameAll::lower_case:
      return "lowercase";
    case RenameAll::none:
      break;
  }
  return {};
}

}  // namespace kestrane::wire
