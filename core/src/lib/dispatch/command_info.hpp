#pragma once

// A command as constant data: name, kind, documentation and the descriptors
// (lib/wire/type_info.hpp) of its argument and result types. The compiler
// builds the table of every command from the catalog once
// (commands/catalog_table.cpp); the command schema and the command table walk
// it, so neither instantiates code per command.

#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "lib/dispatch/command_declaration.hpp"
#include "lib/wire/type_info.hpp"

namespace kestrane::command {

struct ParameterInfo {
  std::string_view name{};
  /// The type of an argument the page sends; null for a value the dispatcher
  /// supplies.
  wire::TypeRef argument = nullptr;
};

enum class ResultForm { none, plain, fallible };

struct CommandInfo {
  std::string_view name{};
  Kind kind = Kind::async;
  std::string_view doc{};
  std::span<const ParameterInfo> parameters{};
  ResultForm result_form = ResultForm::none;
  /// The type of the value of a result; null when it has none.
  wire::TypeRef result = nullptr;
};

template <class P>
constexpr ParameterInfo parameter_info(const P& param) {
  if constexpr (is_argument_v<P>) {
    return {param.name, &wire::type_info_of<typename P::value_type>};
  } else {
    return {param.name, nullptr};
  }
}

template <class Result, class... Params>
constexpr std::size_t parameter_count(const Declaration<Result, Params...>&) {
  return sizeof...(Params);
}

/// The entry of `decl`, whose parameter descriptors are `parameters`.
template <class Result, class... Params>
constexpr CommandInfo command_info(const Declaration<Result, Params...>& decl,
                                   std::span<const ParameterInfo> parameters) {
  using Value = typename Result::value_type;
  CommandInfo info{.name = decl.name, .kind = decl.kind, .doc = decl.doc_text, .parameters = parameters};
  if constexpr (std::is_same_v<Result, no_value>) {
    info.result_form = ResultForm::none;
  } else {
    info.result_form = is_fallible_v<Result> ? ResultForm::fallible : ResultForm::plain;
    if constexpr (!std::is_void_v<Value>) info.result = &wire::type_info_of<Value>;
  }
  return info;
}

}  // namespace kestrane::command
