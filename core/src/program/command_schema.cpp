/*
 * Builds a JSON description of the commands the page can call: each catalog command with its
 * parameters, wire arguments and result type, each shell command, the record types they reach, and
 * three constant tables. A single TypeSchema is passed into every describe call, so all commands
 * register their types in one place. build_command_schema fills the command lists and types.
 * CommandSchema::to_json then adds the constants when it serialises.
 */
#include "program/command_schema.hpp"

#include <string>
#include <utility>

#include "commands/catalog_table.hpp"
#include "host/shell_catalog.hpp"
#include "launch/pending_open_types.hpp"
#include "menu/menu_tree.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/settings.hpp"
#include "util/file_types.hpp"

namespace kestrane {
namespace {

using command::CommandInfo;
using command::ParameterInfo;

wire::Json describe_value(wire::TypeRef type, wire::TypeSchema& types) {
  // A null TypeRef marks a command that returns nothing, described as kind "unit". Otherwise the
  // ref is called to obtain the type to describe.
  if (type == nullptr) return wire::Json{{"kind", "unit"}};
  return types.describe(type());
}

wire::Json describe_result(const CommandInfo& command, wire::TypeSchema& types) {
  // Returns null for none and the bare value for plain. For fallible it returns a "result" node
  // whose error side is always a string. A kind outside these cases also falls through to null.
  switch (command.result_form) {
    case command::ResultForm::none:
      return nullptr;
    case command::ResultForm::plain:
      return describe_value(command.result, types);
    case command::ResultForm::fallible: {
      wire::Json ok = describe_value(command.result, types);
      return wire::Json{{"kind", "result"}, {"ok", std::move(ok)}, {"error", types.describe<std::string>()}};
    }
  }
  return nullptr;
}

wire::Json describe_command(const CommandInfo& command, wire::TypeSchema& types) {
  wire::Json parameters = wire::Json::array();
  wire::Json arguments = wire::Json::array();
  // Every parameter's name goes into "parameters" in declared order. Only parameters with an
  // argument type also go into "arguments", each with its name, its camel-case wire key and its
  // type.
  for (const ParameterInfo& param : command.parameters) {
    parameters.push_back(param.name);
    if (param.argument != nullptr) {
      arguments.push_back(wire::Json{
          {"name", param.name}, {"key", wire::camel_case_key(param.name)}, {"type", types.describe(param.argument())}});
    }
  }
  wire::Json result = describe_result(command, types);
  return wire::Json{{"name", command.name},
                    {"async", command.kind == command::Kind::async},
                    {"parameters", std::move(parameters)},
                    {"arguments", std::move(arguments)},
                    {"result", std::move(result)},
                    {"doc", wire::doc_comment(command.doc)},
                    {"deprecated", nullptr}};
}

wire::Json describe_shell_command(const framework::ShellCommand& command, wire::TypeSchema& types) {
  // Null when the shell command takes no arguments; its result goes through describe_value, so a
  // missing result becomes "unit".
  wire::Json arguments = command.arguments != nullptr ? types.describe(command.arguments()) : wire::Json(nullptr);
  wire::Json result = describe_value(command.result, types);
  return wire::Json{{"name", command.name},
                    {"arguments", std::move(arguments)},
                    {"result", std::move(result)},
                    {"doc", wire::doc_comment(command.doc)}};
}

}  // namespace

namespace {

wire::Json writer_file_types() {
  wire::Json table = wire::Json::array();
  // One entry per file type, in kFileTypes order, with the kind turned into its name string.
  for (const file_types::FileType& type : file_types::kFileTypes) {
    table.push_back(wire::Json{{"extension", std::string(type.extension)},
                               {"kind", std::string(file_types::kind_name(type.kind))},
                               {"media_type", std::string(type.media_type)}});
  }
  return table;
}

// The menu's items that send an id, each with its key ("" for none), in the
// menu's order: every item a build may have, the recent projects aside.
void add_menu_items(const std::vector<menu::Entry>& entries, wire::Json& table) {
  for (const menu::Entry& entry : entries) {
    // The recursion runs before the filter, so a submenu's items are added and then the submenu
    // entry itself is skipped, since its kind is not item.
    if (entry.kind == menu::Entry::Kind::submenu) add_menu_items(entry.entries, table);
    // Entries without an id, and entries whose id starts with the recent-project prefix, are left
    // out.
    if (entry.kind != menu::Entry::Kind::item || entry.id.empty() || entry.id.starts_with(menu::kRecentIdPrefix)) {
      continue;
    }
    table.push_back(wire::Json{{"id", entry.id}, {"accelerator", entry.accelerator}});
  }
}

wire::Json menu_items() {
  wire::Json table = wire::Json::array();
  // Builds the English menu with the update check turned on, so items that appear only with it are
  // listed too.
  add_menu_items(menu::build_menu(menu::english_labels(), {}, {.update_check = true}).submenus, table);
  return table;
}

}  // namespace

// The constant tables are rebuilt at every call; they do not depend on the schema's own contents.
wire::Json CommandSchema::to_json() const {
  return wire::Json{
      {"commands", commands},
      {"shell_commands", shell_commands},
      {"types", types.records_json()},
      {"constants", wire::Json{{"WRITER_FILE_TYPES", writer_file_types()},
                               {"MENU_ITEMS", menu_items()},
                               {"DEFAULT_EFFECTIVE_SETTINGS", wire::encode(models::EffectiveSettings{})}}}};
}

CommandSchema build_command_schema() {
  CommandSchema schema;
  // CliOpenPayload is registered before any command, so it is in the types whether or not a
  // command description reaches it.
  schema.types.add<CliOpenPayload>();
  for (const CommandInfo& command : command::catalog_commands()) {
    schema.commands.push_back(describe_command(command, schema.types));
  }
  // Shell commands share the same TypeSchema as the catalog commands, so their types join the one
  // "types" table.
  for (const framework::ShellCommand& command : framework::kShellCommands) {
    schema.shell_commands.push_back(describe_shell_command(command, schema.types));
  }
  return schema;
}

}  // namespace kestrane
