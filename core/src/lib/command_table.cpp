/*
 * Holds the per-call view of an invocation and the table of command slots. The table has one slot
 * per catalog command, each created with a null handler to be bound later. An Invocation parses
 * its JSON body at most once, when arguments are first asked for.
 */
#include "lib/command_table.hpp"

#include "lib/command_info.hpp"
#include "lib/wire_text.hpp"

namespace kestrane::command {

CallingWindow Invocation::window() const {
  // Only a call from a window webview carries a usable label; any other caller fails dispatch.
  if (!caller_.is_window_webview) throw DispatchFailure("current webview is not a WebviewWindow");
  return CallingWindow{caller_.window_label};
}

const wire::Json& Invocation::arguments(const std::string& key) const {
  if (body_.kind == CallBody::Kind::Bytes) throw wire::bytes_payload_error(key, command_);
  // The first parse failure is kept, so later keys rethrow its message without parsing again.
  if (!parsed_ && parse_failure_.empty()) {
    if (body_.data.empty()) {
      parsed_.emplace(nullptr);  // no body at all: every key is absent
    } else {
      try {
        parsed_.emplace(wire::parse(body_.data));
      } catch (const wire::ParseError& error) {
        parse_failure_ = error.what();
      }
    }
  }
  if (!parsed_) throw wire::ArgumentError(key, command_, parse_failure_);
  return *parsed_;
}

DispatchFailure Invocation::state_not_managed(std::string_view name) const {
  return DispatchFailure("state not managed for field `" + wire::camel_case_key(name) + "` on command `" +
                         std::string(command_) +
                         "`. The state object must be registered at start-up before the command is used.");
}

CommandTable::CommandTable() {
  const auto commands = catalog_commands();
  slots_.reserve(commands.size());
  for (const CommandInfo& command : commands) slots_.push_back(Slot{command.name, command.kind, nullptr});
}

const Slot* CommandTable::find(std::string_view name) const {
  for (const Slot& slot : slots_) {
    if (slot.name == name) return &slot;
  }
  return nullptr;
}

// Both name and kind must match, so a name that the catalog lists under another kind also throws.
Slot& CommandTable::slot_for(std::string_view name, Kind kind) {
  for (Slot& slot : slots_) {
    if (slot.name == name && slot.kind == kind) return slot;
  }
  throw std::logic_error("no command `" + std::string(name) + "` of this kind in the catalog");
}

}  // namespace kestrane::command
