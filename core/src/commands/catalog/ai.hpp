/*
 * Declares the AI group's ten commands. Their order within the group is the order of the lines
 * they are declared on, counted from the group's opening; the handlers are bound in
 * commands/ai.cpp. Arguments come from the page, while calling_window, app_handle and state
 * parameters are filled in by the dispatcher, in the order the handler takes them.
 */
#pragma once

// The AI commands: requests streamed to the page, and the project's saved
// conversations and prompt files.

#include <optional>
#include <string>
#include <vector>

#include "commands/ai_bridge_state.hpp"
#include "commands/ai_bridge_types.hpp"
#include "commands/ai_files_types.hpp"
#include "commands/catalog/declare.hpp"
#include "models/ai_settings.hpp"

namespace kestrane::catalog::inline ai_commands {
// Records this line as offset zero; each command below is stored under its own line's offset, so
// two commands declared on one line would clash and not compile.
KESTRANE_COMMAND_GROUP_BEGIN;

// Parameter order matches ai_fetch_stream_start: the request from the page, then the calling
// window, application handle and bridge state from the dispatcher.
KESTRANE_COMMAND(
    ai_fetch_stream_start,
    entry<fallible<std::string>>("ai_fetch_stream_start", Kind::async, arg<commands::AiFetchRequest>("req"),
                                 calling_window(), app_handle(), state<commands::AiBridgeState>())
        .doc("Start a streamed HTTP request to an AI service. Returns the stream id; the stream arrives as "
             "`ai-stream://{streamId}` events. Closing the calling window cancels it."));

// Sync, with only the id coming from the page; an unknown id still succeeds, since the handler
// then changes nothing.
KESTRANE_COMMAND(ai_fetch_stream_cancel,
                 entry<fallible<void>>("ai_fetch_stream_cancel", Kind::sync, arg<std::string>("stream_id"),
                                       state<commands::AiBridgeState>())
                     .doc("Cancel a running AI stream."));

// Routed straight to ai_files::list_sessions with the project directory and session kind.
KESTRANE_COMMAND(list_ai_sessions,
                 entry<fallible<std::vector<commands::AiSessionFile>>>("list_ai_sessions", Kind::sync,
                                                                       arg<std::string>("project_dir"),
                                                                       arg<commands::AiSessionKind>("kind"))
                     .doc("The project's saved AI conversations of one kind, newest first."));

// An absent conversation is answered as null rather than as an error.
KESTRANE_COMMAND(read_ai_session, entry<fallible<std::optional<std::string>>>("read_ai_session", Kind::sync,
                                                                              arg<std::string>("project_dir"),
                                                                              arg<commands::AiSessionKind>("kind"),
                                                                              arg<std::string>("id"))
                                      .doc("One saved AI conversation as JSON text, or null when absent."));

// The body travels as JSON text; it is not decoded on this side before ai_files::write_session
// gets it.
KESTRANE_COMMAND(write_ai_session,
                 entry<fallible<void>>("write_ai_session", Kind::sync, arg<std::string>("project_dir"),
                                       arg<commands::AiSessionKind>("kind"), arg<std::string>("id"),
                                       arg<std::string>("body_json"))
                     .doc("Store one AI conversation, given as JSON text."));

KESTRANE_COMMAND(delete_ai_session,
                 entry<fallible<void>>("delete_ai_session", Kind::sync, arg<std::string>("project_dir"),
                                       arg<commands::AiSessionKind>("kind"), arg<std::string>("id"))
                     .doc("Delete one saved AI conversation."));

// Async, unlike the session commands, which are sync.
KESTRANE_COMMAND(list_ai_prompt_assets,
                 entry<fallible<commands::AiPromptAssets>>("list_ai_prompt_assets", Kind::async,
                                                           arg<std::string>("project_dir"))
                     .doc("The project's prompt commands, skills and memory text; a file over 1 MiB is listed as too "
                          "large, without its text."));

// The optional result reverses the usual sense: null means the text was written, a string means it
// was not and holds the current note.
KESTRANE_COMMAND(write_ai_memory,
                 entry<fallible<std::optional<std::string>>>("write_ai_memory", Kind::sync,
                                                             arg<std::string>("project_dir"), arg<std::string>("body"),
                                                             arg<std::optional<std::string>>("based_on"))
                     .doc("Replace the project's AI memory text. With `basedOn` (the memory text the edit began "
                          "from, \"\" for none), nothing is written when the note holds another text now (saved "
                          "in another window or by another program): the text it holds is answered. Answers null "
                          "when written."));

// Takes no arguments; the bound handler reads from the program's data root.
KESTRANE_COMMAND(get_ai_settings,
                 entry<fallible<models::AiSettings>>("get_ai_settings", Kind::async)
                     .doc("The AI panels' settings from the global settings; the defaults until they are first set."));

// The handler replaces only the ai part, keeping every other global setting.
KESTRANE_COMMAND(set_ai_settings,
                 entry<fallible<void>>("set_ai_settings", Kind::async, arg<models::AiSettings>("settings"))
                     .doc("Replace the AI panels' settings in the global settings."));

// Generates for_each_in_group, which visits every line offset up to here and calls the visitor
// only where a command was declared.
KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline ai_commands
