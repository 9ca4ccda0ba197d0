#pragma once

// The description of the command surface: one entry per command, in catalog
// order, and the type schema of every record and enumeration they reach,
// plus the payload of the `cli-open` event, which no command names. Built
// once at start-up; the build-time exporter (core/tools/export_schema.cpp)
// prints it for the generator of the page's bindings.
//
// A command entry:
//   {"name", "async", "parameters": [declared names, injected ones included],
//    "arguments": [{"name", "key", "type"}…], "result", "doc", "deprecated": null}
// where "result" is null for a command without a value, the type expression
// of a plain result, or {"kind":"result","ok":T,"error":string} for a
// fallible one (T is {"kind":"unit"} when success carries no value).
//
// A shell command entry (host/shell_catalog.hpp):
//   {"name": "plugin:<group>|<command>", "arguments": the body's record or null,
//    "result": its type expression ({"kind":"unit"} for null), "doc"}
//
// Constants the page shares with the back end, by name: "WRITER_FILE_TYPES",
// the one table of the writer's file types (util/file_types.hpp), as
// [{"extension", "kind": "text"|"board"|"picture", "media_type"}…].

#include "lib/wire/type_schema.hpp"

namespace kestrane {

struct CommandSchema {
  wire::TypeSchema types;
  wire::Json commands = wire::Json::array();
  wire::Json shell_commands = wire::Json::array();

  /// {"commands": [...], "shell_commands": [...], "types": [...], "constants": {...}}
  wire::Json to_json() const;
};

CommandSchema build_command_schema();

}  // namespace kestrane
