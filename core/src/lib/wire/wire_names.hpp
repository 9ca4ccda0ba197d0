#pragma once

#include <string>
#include <string_view>

namespace kestrane::wire {

/// How a record or enumeration derives wire names from declared names that
/// carry no rename of their own.
enum class RenameAll { none, camel_case, snake_case, kebab_case, lower_case };

/// Wire name of a snake_case field under `rule`.
std::string rename_field(std::string_view declared, RenameAll rule);

/// Wire name of an UpperCamelCase variant under `rule`.
std::string rename_variant(std::string_view declared, RenameAll rule);

/// The label of a rule as the schema prints it ("camelCase", ...); empty for none.
std::string_view rename_all_label(RenameAll rule);

/// The argument key of a handler parameter: `show_hidden` -> `showHidden`.
std::string camel_case_key(std::string_view parameter_name);

}  // namespace kestrane::wire
