// The shell's own commands read their bodies through the wire layer: the
// same nesting limit and argument errors as the application's commands, and
// refusals for what the toolkit would cut (NUL) or cannot take (sizes).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/dispatch/command_args.hpp"
#include "host/framework_args.hpp"
#include "lib/wire/wire_text.hpp"

namespace kestrane {
namespace {

using Decoder = std::function<std::string(const CallBody&, std::string_view)>;

// Each command's arguments, written back out so a case shows what was read.
template <class Args>
Decoder decoder() {
  // Decoding throws wire::ArgumentError on a bad body; on success the typed Args is written back
  // out as JSON text, so the expected strings show every key of Args in the struct's own order, an
  // absent optional key as null, and no extra keys from the body.
  return [](const CallBody& body, std::string_view command) {
    // The command name is passed in only so the error text can name it, as invalid_args and
    // missing_key below expect.
    return wire::to_text(wire::decode_arguments<Args>(body, command));
  };
}

// Built once, on the first call, as a function-local static; the transparent std::less<> lets find
// take a string_view key without building a std::string.
const std::map<std::string, Decoder, std::less<>>& decoders() {
  using namespace framework;
  // Keys are the full plugin command names the page calls, and must match the kSetTitle to kExit
  // constants letter for letter, since outcome looks commands up by them.
  static const std::map<std::string, Decoder, std::less<>> table = {
      {"plugin:window|set_title", decoder<SetTitle>()},
      {"plugin:window|title", decoder<WindowTarget>()},
      {"plugin:event|emit", decoder<Emit>()},
      {"plugin:event|emit_to", decoder<EmitTo>()},
      {"plugin:webview|create_webview_window", decoder<CreateWebviewWindow>()},
      {"plugin:shell|open", decoder<ShellOpen>()},
      {"plugin:dialog|message", decoder<MessageDialog>()},
      {"plugin:dialog|open", decoder<FileDialog>()},
      {"plugin:process|exit", decoder<ProcessExit>()},
  };
  return table;
}

// What the call reads as, or its error text.
std::string outcome(std::string_view command, const CallBody& body) {
  // Only wire::ArgumentError is turned into text; any other exception escapes and fails the test
  // as an error rather than as a mismatch.
  try {
    // Precondition: command is a key of decoders(), since the found entry is used without a check
    // against end().
    return decoders().find(command)->second(body, command);
  } catch (const wire::ArgumentError& error) {
    // The message is compared exactly as what() returns it, so it must match the invalid_args or
    // missing_key text character for character.
    return error.what();
  }
}

// Text bodies are always of Json kind; a Bytes body goes straight to the overload above.
std::string outcome(std::string_view command, std::string text) {
  return outcome(command, CallBody{CallBody::Kind::Json, std::move(text)});
}

// Builds the error format the wire layer produces: invalid_args(kExit, "code", "r") yields
// "invalid args `code` for command `plugin:process|exit`: r".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The reason names the command a second time, without backticks: for kSetTitle and "value" the
// whole text ends with "command plugin:window|set_title missing required key value".
std::string missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

// nested(2) is "[[]]": levels empty arrays, each inside the last, used to push a payload up to or
// past the nesting limit.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The same strings as the decoders() keys; a typo here makes outcome look up a command that is not
// in the table.
constexpr std::string_view kSetTitle = "plugin:window|set_title";
constexpr std::string_view kTitle = "plugin:window|title";
constexpr std::string_view kEmit = "plugin:event|emit";
constexpr std::string_view kEmitTo = "plugin:event|emit_to";
constexpr std::string_view kCreate = "plugin:webview|create_webview_window";
constexpr std::string_view kOpen = "plugin:shell|open";
constexpr std::string_view kMessage = "plugin:dialog|message";
constexpr std::string_view kOpenDialog = "plugin:dialog|open";
constexpr std::string_view kExit = "plugin:process|exit";

// One row of the table-driven test: a command and its JSON body go in, and the decoded text or the
// error text is expected out.
struct FrameworkCase {
  std::string_view command;
  std::string body;
  std::string expected;  // the arguments as read, or the error text
};

// Each row checks both directions at once: valid bodies must come back as the expected normalized
// text, invalid ones as the exact error naming the key that failed.
TEST(FrameworkArgs, ReadBodiesAsTheApplicationsCommandsDo) {
  // SetTitle output always starts with label, written as null when the body leaves it out, so the
  // expected text for a body without label is this prefix followed by the value key.
  const std::string no_label = R"({"label":null,)";
  // In the nesting rows, the prefix {"event":"e","payload": takes 23 columns, so the 128th bracket
  // of nested(128) falls at column 151, depth 129 counting the outer object, while nested(127)
  // stays at depth 128 and passes; emit_to's 39-column prefix gives 39 + 128 = 167. The size rows
  // show 640.4 read as 640 and 0.5 as 1.
  const std::vector<FrameworkCase> cases = {
      // Keys as the page sends them; extra keys ignored; optional keys absent or null.
      {kSetTitle, R"({"value":"Chapter One","extra":[1]})", no_label + R"("value":"Chapter One"})"},
      {kSetTitle, R"({"label":"main","value":""})", R"({"label":"main","value":""})"},
      {kTitle, "", R"({"label":null})"},
      {kTitle, "[1]", R"({"label":null})"},
      {kTitle, R"({"label":null})", R"({"label":null})"},
      {kExit, "{}", R"({"code":null})"},
      {kExit, R"({"code":-2147483648})", R"({"code":-2147483648})"},
      {kOpenDialog, R"({"directory":true,"defaultPath":"/d","filters":[{"name":"Text","extensions":["md"]}]})",
       R"({"title":null,"defaultPath":"/d","filters":[{"name":"Text","extensions":["md"]}],"directory":true,)"
       R"("multiple":null})"},
      // Missing keys, and bodies that are not objects.
      {kSetTitle, "{}", missing_key(kSetTitle, "value")},
      {kSetTitle, R"(["Chapter One"])", missing_key(kSetTitle, "value")},
      {kCreate, "{}", missing_key(kCreate, "options")},
      {kOpen, "null", missing_key(kOpen, "path")},
      {kMessage, R"({"title":"T"})", missing_key(kMessage, "message")},
      {kEmit, R"({"payload":1})", missing_key(kEmit, "event")},
      // Wrong types name the key and what was found.
      {kSetTitle, R"({"value":5})", invalid_args(kSetTitle, "value", "invalid type: integer `5`, expected a string")},
      {kSetTitle, R"({"label":7,"value":"t"})",
       invalid_args(kSetTitle, "label", "invalid type: integer `7`, expected a string")},
      {kOpenDialog, R"({"directory":"yes"})",
       invalid_args(kOpenDialog, "directory", "invalid type: string \"yes\", expected a boolean")},
      {kOpenDialog, R"({"filters":["text"]})",
       invalid_args(kOpenDialog, "filters", "invalid type: string \"text\", expected struct DialogFilter")},
      {kOpenDialog, R"({"filters":[{"name":"Text"}]})",
       invalid_args(kOpenDialog, "filters", "missing field `extensions`")},
      {kMessage, R"({"message":"m","kind":"fatal"})",
       invalid_args(kMessage, "kind", "unknown variant `fatal`, expected one of `info`, `warning`, `error`")},
      {kCreate, R"({"options":"x"})",
       invalid_args(kCreate, "options", "invalid type: string \"x\", expected struct WebviewWindowOptions")},
      {kCreate, R"({"options":{"url":"index.html"}})", invalid_args(kCreate, "options", "missing field `label`")},
      {kCreate, R"({"options":{"label":"w","visible":"no"}})",
       invalid_args(kCreate, "options", "invalid type: string \"no\", expected a boolean")},
      {kEmitTo, R"({"target":5,"event":"e"})",
       invalid_args(kEmitTo, "target", "invalid type: integer `5`, expected a window label or struct EventTarget")},
      {kEmitTo, R"({"target":{"kind":"Any"},"event":"e"})", invalid_args(kEmitTo, "target", "missing field `label`")},
      {kEmitTo, R"({"target":{"kind":"WebviewWindow","label":"main"},"event":"e"})",
       R"({"target":"main","event":"e","payload":null})"},
      {kEmitTo, R"({"target":"main","event":"e","payload":{"n":1}})",
       R"({"target":"main","event":"e","payload":{"n":1}})"},
      // Strings that the toolkit would cut at a NUL.
      {kSetTitle, R"({"value":"Kest\u0000rel"})", invalid_args(kSetTitle, "value", "string contains a NUL character")},
      {kSetTitle, R"({"label":"main\u0000x","value":"t"})",
       invalid_args(kSetTitle, "label", "string contains a NUL character")},
      {kEmit, R"({"event":"e\u0000"})", invalid_args(kEmit, "event", "string contains a NUL character")},
      {kEmitTo, R"({"target":"ma\u0000in","event":"e"})",
       invalid_args(kEmitTo, "target", "string contains a NUL character")},
      {kOpen, R"({"path":"/tmp/a\u0000b"})", invalid_args(kOpen, "path", "string contains a NUL character")},
      {kMessage, R"({"message":"m","okButtonLabel":"\u0000"})",
       invalid_args(kMessage, "okButtonLabel", "string contains a NUL character")},
      {kOpenDialog, R"({"filters":[{"name":"Text","extensions":["md\u0000x"]}]})",
       invalid_args(kOpenDialog, "filters", "string contains a NUL character")},
      {kCreate, R"({"options":{"label":"w","title":"a\u0000b"}})",
       invalid_args(kCreate, "options", "string contains a NUL character")},
      // Window sizes and positions within what the toolkit takes; fractions round.
      {kCreate, R"({"options":{"label":"w","width":640.4,"height":32767,"x":-32768,"y":0.5}})",
       R"({"options":{"label":"w","url":null,"title":null,"width":640,"height":32767,"x":-32768,"y":1,)"
       R"("center":null,"resizable":null,"visible":null,"focus":null,"decorations":null,"maximized":null}})"},
      {kCreate, R"({"options":{"label":"w","width":1e300}})",
       invalid_args(kCreate, "options", "invalid value: floating point `1e300`, expected a number from 1 to 32767")},
      {kCreate, R"({"options":{"label":"w","width":-1e300}})",
       invalid_args(kCreate, "options", "invalid value: floating point `-1e300`, expected a number from 1 to 32767")},
      {kCreate, R"({"options":{"label":"w","height":0}})",
       invalid_args(kCreate, "options", "invalid value: integer `0`, expected a number from 1 to 32767")},
      {kCreate, R"({"options":{"label":"w","height":32768}})",
       invalid_args(kCreate, "options", "invalid value: integer `32768`, expected a number from 1 to 32767")},
      {kCreate, R"({"options":{"label":"w","width":18446744073709551615}})",
       invalid_args(kCreate, "options",
                    "invalid value: integer `18446744073709551615`, expected a number from 1 to 32767")},
      {kCreate, R"({"options":{"label":"w","x":-32769}})",
       invalid_args(kCreate, "options", "invalid value: integer `-32769`, expected a number from -32768 to 32767")},
      {kCreate, R"({"options":{"label":"w","width":"800"}})",
       invalid_args(kCreate, "options", "invalid type: string \"800\", expected a number from 1 to 32767")},
      // Exit codes are 32-bit integers.
      {kExit, R"({"code":2147483648})",
       invalid_args(kExit, "code", "invalid value: integer `2147483648`, expected i32")},
      {kExit, R"({"code":-2147483649})",
       invalid_args(kExit, "code", "invalid value: integer `-2147483649`, expected i32")},
      {kExit, R"({"code":1e300})", invalid_args(kExit, "code", "invalid type: floating point `1e300`, expected i32")},
      {kExit, R"({"code":"1"})", invalid_args(kExit, "code", "invalid type: string \"1\", expected i32")},
      // Nesting: any payload up to the limit passes through; deeper text fails
      // the first argument before anything is read.
      {kEmit, R"({"event":"e","payload":)" + nested(127) + "}", R"({"event":"e","payload":)" + nested(127) + "}"},
      {kEmit, R"({"event":"e","payload":)" + nested(128) + "}",
       invalid_args(kEmit, "event", "recursion limit exceeded at line 1 column 151")},
      {kEmitTo, R"({"target":"main","event":"e","payload":)" + nested(100000) + "}",
       invalid_args(kEmitTo, "target", "recursion limit exceeded at line 1 column 167")},
  };
  // All rows run inside one test, so EXPECT_EQ rather than an ASSERT lets every failing row report
  // instead of stopping at the first.
  for (const FrameworkCase& c : cases) {
    // Bodies are cut to 160 characters so the 100000-level row does not flood the trace; shorter
    // bodies print whole.
    SCOPED_TRACE(std::string(c.command) + " " + c.body.substr(0, 160));
    EXPECT_EQ(outcome(c.command, c.body), c.expected);
  }
}

// A Bytes body carries no keys, so decoding fails at SetTitle's first key, label, even though
// label is optional and value is the key that is required.
TEST(FrameworkArgs, RefuseARawBytesBodyAtTheFirstArgument) {
  // The bytes are arbitrary; any Bytes body for this command is expected to be refused with this
  // same text.
  EXPECT_EQ(outcome(kSetTitle, CallBody{CallBody::Kind::Bytes, "\x89PNG"}),
            invalid_args(kSetTitle, "label",
                         "command plugin:window|set_title expected a value for key label but the IPC call used a bytes "
                         "payload"));
}

}  // namespace
}  // namespace kestrane
