/*
 * Builds a JSON description of every command in the catalog: each declaration's parameters, the
 * arguments a caller passes, its result shape and its doc text, with value types described through
 * one shared TypeSchema. build_command_schema adds CliOpenPayload to that schema first and then
 * visits each command, and to_json emits the command list beside the schema's records.
 */
#include "lib/program/command_schema.hpp"

#include <string>
#include <type_traits>

#include "commands/catalog.hpp"

namespace kestrane {
namespace {

template <class T>
wire::Json describe_value(wire::TypeSchema& types) {
  if constexpr (std::is_void_v<T>) {
    return wire::Json{{"kind", "unit"}};
  } else {
    return types.describe<T>();
  }
}

template <class Result>
wire::Json describe_result(wire::TypeSchema& types) {
  using Value = typename Result::value_type;
  // A command with no_value has a null result; a fallible one becomes {"kind": "result"} with its
  // value as "ok" and a string error; any other is its value's description, with void shown as
  // {"kind": "unit"}.
  if constexpr (std::is_same_v<Result, command::no_value>) {
    return nullptr;
  } else if constexpr (command::is_fallible_v<Result>) {
    wire::Json ok = describe_value<Value>(types);
    return wire::Json{{"kind", "result"}, {"ok", std::move(ok)}, {"error", types.describe<std::string>()}};
  } else {
    return describe_value<Value>(types);
  }
}

template <class P>
void describe_parameter(const P& param, wire::Json& parameters, wire::Json& arguments, wire::TypeSchema& types) {
  parameters.push_back(param.name);
  // Every parameter's name goes into "parameters", but only argument parameters also get an entry
  // in "arguments", with a camel-case key and a described type.
  if constexpr (command::is_argument_v<P>) {
    arguments.push_back(wire::Json{{"name", param.name},
                                   {"key", wire::camel_case_key(param.name)},
                                   {"type", types.describe<typename P::value_type>()}});
  }
}

template <class Result, class... Params>
wire::Json describe_command(const command::Declaration<Result, Params...>& decl, wire::TypeSchema& types) {
  wire::Json parameters = wire::Json::array();
  wire::Json arguments = wire::Json::array();
  std::apply([&](const Params&... params) { (describe_parameter(params, parameters, arguments, types), ...); },
             decl.params);
  wire::Json result = describe_result<Result>(types);
  return wire::Json{{"name", decl.name},
                    {"async", decl.kind == command::Kind::async},
                    {"parameters", std::move(parameters)},
                    {"arguments", std::move(arguments)},
                    {"result", std::move(result)},
                    {"doc", wire::doc_comment(decl.doc_text)},
                    {"deprecated", nullptr}};
}

}  // namespace

wire::Json CommandSchema::to_json() const {
  return wire::Json{{"commands", commands}, {"types", types.records_json()}};
}

CommandSchema build_command_schema() {
  CommandSchema schema;
  schema.types.add<CliOpenPayload>();
  command::for_each_command([&](const auto& decl) { schema.commands.push_back(describe_command(decl, schema.types)); });
  return schema;
}

}  // namespace kestrane
