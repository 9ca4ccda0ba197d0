#pragma once

// The arguments of the shell's own commands ("plugin:<group>|<command>"), as
// the page sends them: each record is one command's body, each field a
// top-level key. They are read with wire::decode_arguments, so they get the
// nesting limit and the argument errors of the application's commands. Texts
// and numbers that reach the toolkit use the checked types of
// lib/toolkit_values.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/toolkit_values.hpp"
#include "lib/wire/type_info.hpp"
#include "lib/wire/wire.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::framework {

using wire::NulFreeString;

/// Where these records sit in the type schema (the page's shell bindings,
/// host/shell_catalog.hpp).
inline constexpr std::string_view kModule = "kestrane_lib::framework";

/// A window command: the window named by `label`, else the caller's.
struct WindowTarget {
  std::optional<NulFreeString> label;
};

constexpr auto wire_shape(wire::type<WindowTarget>) {
  return wire::record<WindowTarget>("WindowTarget", kModule, wire::field("label", &WindowTarget::label));
}

struct SetTitle {
  std::optional<NulFreeString> label;
  NulFreeString value;
};

constexpr auto wire_shape(wire::type<SetTitle>) {
  return wire::record<SetTitle>("SetTitle", kModule, wire::field("label", &SetTitle::label),
                                wire::field("value", &SetTitle::value));
}

struct Emit {
  NulFreeString event;
  wire::Json payload;
};

constexpr auto wire_shape(wire::type<Emit>) {
  return wire::record<Emit>("Emit", kModule, wire::field("event", &Emit::event),
                            wire::field("payload", &Emit::payload).with_default());
}

/// The window an event goes to: its label, or a map with the label (and a
/// kind, which is not read).
struct EventTarget {
  NulFreeString label;
};

/// The map form of an EventTarget.
struct LabelledTarget {
  NulFreeString label;
};

constexpr auto wire_shape(wire::type<LabelledTarget>) {
  return wire::record<LabelledTarget>("EventTarget", kModule, wire::field("label", &LabelledTarget::label));
}

struct EmitTo {
  EventTarget target;
  NulFreeString event;
  wire::Json payload;
};

constexpr auto wire_shape(wire::type<EmitTo>) {
  return wire::record<EmitTo>("EmitTo", kModule, wire::field("target", &EmitTo::target),
                              wire::field("event", &EmitTo::event),
                              wire::field("payload", &EmitTo::payload).with_default());
}

/// Window sizes as the toolkit takes them (a positive C int, and X11 keeps
/// sizes and positions in 16 bits).
using WindowLength = wire::BoundedInt<1, 32767>;
using WindowCoordinate = wire::BoundedInt<-32768, 32767>;

/// A new window. Absent options keep the defaults of WindowSettings; a
/// position needs both `x` and `y`.
struct WebviewWindowOptions {
  NulFreeString label;
  std::optional<NulFreeString> url;
  std::optional<NulFreeString> title;
  std::optional<WindowLength> width;
  std::optional<WindowLength> height;
  std::optional<WindowCoordinate> x;
  std::optional<WindowCoordinate> y;
  std::optional<bool> center;
  std::optional<bool> resizable;
  std::optional<bool> visible;
  std::optional<bool> focus;
  std::optional<bool> decorations;
  std::optional<bool> maximized;
};

constexpr auto wire_shape(wire::type<WebviewWindowOptions>) {
  using O = WebviewWindowOptions;
  return wire::record<O>("WebviewWindowOptions", kModule, wire::field("label", &O::label), wire::field("url", &O::url),
                         wire::field("title", &O::title), wire::field("width", &O::width),
                         wire::field("height", &O::height), wire::field("x", &O::x), wire::field("y", &O::y),
                         wire::field("center", &O::center), wire::field("resizable", &O::resizable),
                         wire::field("visible", &O::visible), wire::field("focus", &O::focus),
                         wire::field("decorations", &O::decorations), wire::field("maximized", &O::maximized));
}

struct CreateWebviewWindow {
  WebviewWindowOptions options;
};

constexpr auto wire_shape(wire::type<CreateWebviewWindow>) {
  return wire::record<CreateWebviewWindow>("CreateWebviewWindow", kModule,
                                           wire::field("options", &CreateWebviewWindow::options));
}

struct ShellOpen {
  NulFreeString path;
};

constexpr auto wire_shape(wire::type<ShellOpen>) {
  return wire::record<ShellOpen>("ShellOpen", kModule, wire::field("path", &ShellOpen::path));
}

enum class MessageKind { info, warning, error };

constexpr auto wire_shape(wire::type<MessageKind>) {
  return wire::enumeration<MessageKind>("MessageKind", kModule, wire::value("Info", MessageKind::info),
                                        wire::value("Warning", MessageKind::warning),
                                        wire::value("Error", MessageKind::error))
      .rename_all(wire::RenameAll::lower_case);
}

/// A message box; any string `buttons` (or a cancel label) makes it ask.
struct MessageDialog {
  NulFreeString message;
  std::optional<NulFreeString> title;
  std::optional<MessageKind> kind;
  std::optional<NulFreeString> ok_button_label;
  std::optional<NulFreeString> cancel_button_label;
  std::optional<wire::Json> buttons;
};

constexpr auto wire_shape(wire::type<MessageDialog>) {
  using M = MessageDialog;
  return wire::record<M>("MessageDialog", kModule, wire::field("message", &M::message), wire::field("title", &M::title),
                         wire::field("kind", &M::kind), wire::field("ok_button_label", &M::ok_button_label),
                         wire::field("cancel_button_label", &M::cancel_button_label),
                         wire::field("buttons", &M::buttons))
      .rename_all(wire::RenameAll::camel_case);
}

struct DialogFilter {
  NulFreeString name;
  std::vector<NulFreeString> extensions;
};

constexpr auto wire_shape(wire::type<DialogFilter>) {
  return wire::record<DialogFilter>("DialogFilter", kModule, wire::field("name", &DialogFilter::name),
                                    wire::field("extensions", &DialogFilter::extensions));
}

/// An open or save chooser (`directory` and `multiple` only mean something
/// when opening).
struct FileDialog {
  std::optional<NulFreeString> title;
  std::optional<NulFreeString> default_path;
  std::optional<std::vector<DialogFilter>> filters;
  std::optional<bool> directory;
  std::optional<bool> multiple;
};

constexpr auto wire_shape(wire::type<FileDialog>) {
  using F = FileDialog;
  return wire::record<F>("FileDialog", kModule, wire::field("title", &F::title),
                         wire::field("default_path", &F::default_path), wire::field("filters", &F::filters),
                         wire::field("directory", &F::directory), wire::field("multiple", &F::multiple))
      .rename_all(wire::RenameAll::camel_case);
}

/// A listener the page registers or removes; only the event's name is read.
struct EventListener {
  NulFreeString event;
};

constexpr auto wire_shape(wire::type<EventListener>) {
  return wire::record<EventListener>("EventSubscription", kModule, wire::field("event", &EventListener::event));
}

struct ProcessExit {
  std::optional<std::int32_t> code;
};

constexpr auto wire_shape(wire::type<ProcessExit>) {
  return wire::record<ProcessExit>("ProcessExit", kModule, wire::field("code", &ProcessExit::code));
}

}  // namespace kestrane::framework

namespace kestrane::wire {

template <>
struct Codec<framework::EventTarget> {
  static Json encode(const framework::EventTarget& target) { return target.label.value; }
  static framework::EventTarget decode(const Json& value) {
    if (value.is_string()) return {Codec<NulFreeString>::decode(value)};
    if (value.is_object()) return {Codec<framework::LabelledTarget>::decode(value).label};
    throw invalid_type(value, "a window label or struct EventTarget");
  }
};

/// In the type schema an event's target is the window's label.
template <>
struct TypeInfoOf<framework::EventTarget> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "string"};
};

}  // namespace kestrane::wire
