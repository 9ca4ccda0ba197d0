/*
 * Implements the untemplated parts of Invocation and CommandTable: the calling-window check,
 * parsing the body on the first argument lookup, the failure for an unregistered state object, and
 * slot lookup.
 */
#include "lib/dispatch/command_table.hpp"

#include "lib/wire/wire_text.hpp"

namespace kestrane::command {

CallingWindow Invocation::window() const {
  if (!caller_.is_window_webview) throw DispatchFailure("current webview is not a WebviewWindow");
  return CallingWindow{caller_.window_label};
}

const wire::Json& Invocation::arguments(const std::string& key) const {
  // A failure ends the call, so a body that does not read is read only once.
  if (!parsed_) parsed_.emplace(wire::parse_call_body(body_, key, command_));
  return *parsed_;
}

DispatchFailure Invocation::state_not_managed(std::string_view name) const {
  return DispatchFailure("state not managed for field `" + wire::camel_case_key(name) + "` on command `" +
                         std::string(command_) +
                         "`. The state object must be registered at start-up before the command is used.");
}

const Slot* CommandTable::find(std::string_view name) const {
  for (const Slot& slot : slots_) {
    if (slot.name == name) return &slot;
  }
  return nullptr;
}

Slot& CommandTable::slot_for(std::string_view name, Kind kind) {
  for (Slot& slot : slots_) {
    // Matching the kind as well as the name means a declaration binds only to a slot declared with
    // that kind; otherwise bind throws logic_error.
    if (slot.name == name && slot.kind == kind) return slot;
  }
  throw std::logic_error("no command `" + std::string(name) + "` of this kind in the catalog");
}

}  // namespace kestrane::command
