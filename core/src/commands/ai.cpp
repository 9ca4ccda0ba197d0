/*
 * Implements the AI command handlers and binds them, with the ai_files handlers, to the catalog's
 * AI commands. A stream is checked, turned into a POST request, registered in AiBridgeState under
 * its id and calling window, and then run on a background thread that emits each event and finally
 * drops its own entry. Cancelling, a window's closing and the program's exit all end a stream
 * through the one StreamCancel shared by the state entry, the thread and the shut-down callback.
 * The settings handlers read and rewrite only the ai part of the global settings under the data
 * root.
 */
#include "commands/ai.hpp"

#include "commands/catalog/ai.hpp"
#include "commands/settings_file.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/ai/ai_files.hpp"
#include "services/ai/ai_stream.hpp"
#include "services/portable/portable.hpp"

namespace kestrane::commands {

std::string start_ai_stream(AiFetchRequest req, Events& events, AiBridgeState& state, BackgroundThreads& threads,
                            std::string window) {
  // A refusal message, judged from the URL and the body's size, rejects the call before any id or
  // state exists.
  if (auto refusal = ai::refuse_request(req.url, req.body.size())) throw AppError::invalid_input(std::move(*refusal));
  const std::string id = ai::new_stream_id();
  // Shared, not owned by one side: the state entry, the running thread and the shut-down callback
  // each hold it.
  auto cancel = std::make_shared<http::StreamCancel>();
  http::Request request;
  request.method = "POST";
  request.url = std::move(req.url);
  for (auto& [name, value] : req.headers) request.headers.push_back({std::move(name), std::move(value)});
  request.body = std::move(req.body);
  // Registered before the thread starts, so a cancel or a window's closing that arrives while the
  // thread is still beginning already finds the entry.
  state.add(id, cancel, std::move(window));
  // The stream outlives the reply on a thread of its own, which the
  // program's exit cancels and waits for before the state and the events
  // capability go away.
  const bool started = threads.start(
      [&events, &state, id, cancel, request = std::move(request), sse = req.sse]() mutable {
        const std::string name = ai::event_name(id);
        ai::run_stream(std::move(request), sse, *cancel,
                       [&](const ai::AiStreamEvent& event) { events.emit_all(name, wire::to_text(event)); });
        // Compares the cancel as well as the id, so a newer stream that replaced this entry under
        // the same id is left in place.
        state.remove_own(id, cancel);
      },
      [cancel] { cancel->fire(); });
  // The entry added above would otherwise stay registered with no thread behind it.
  if (!started) {
    state.remove_own(id, cancel);
    throw AppError::other("Failed to start the stream: the program is ending or no thread could be started");
  }
  return id;
}

std::string ai_fetch_stream_start(AiFetchRequest req, const command::CallingWindow& window, AppHandle& app,
                                  AiBridgeState& state) {
  // The application handle serves as the events capability here, and the stream is counted among
  // the program's background threads.
  std::string id = start_ai_stream(std::move(req), app, state, background_threads(), window.label);
  // A window that closed while the stream was being started did not see it.
  if (!window_is_open(app, window.label)) state.window_closed(window.label);
  return id;
}

void ai_fetch_stream_cancel(const std::string& stream_id, AiBridgeState& state) {
  // take removes the entry first, so a second cancel of the same id finds nothing and does
  // nothing.
  if (auto cancel = state.take(stream_id)) cancel->fire();
}

models::AiSettings load_ai_settings(const std::filesystem::path& data_root) {
  // Global settings without an ai part yield default-constructed AI settings.
  return settings::load_global_settings(data_root).ai.value_or(models::AiSettings{});
}

void store_ai_settings(const std::filesystem::path& data_root, models::AiSettings settings) {
  // The update callback replaces only the ai member, so every other global setting is written back
  // as it was read.
  settings::update_global_settings(data_root, [&](models::GlobalSettings& global) { global.ai = std::move(settings); });
}

namespace {
// The bound forms always use the program's data root; the two functions above take the root so it
// can be chosen.
models::AiSettings get_ai_settings() { return load_ai_settings(portable::data_root()); }
void set_ai_settings(models::AiSettings settings) { store_ai_settings(portable::data_root(), std::move(settings)); }
}  // namespace

void bind_ai_commands(command::CommandTable& table) {
  table.bind(catalog::ai_fetch_stream_start, &ai_fetch_stream_start);
  table.bind(catalog::ai_fetch_stream_cancel, &ai_fetch_stream_cancel);
  table.bind(catalog::list_ai_sessions, &ai_files::list_sessions);
  table.bind(catalog::read_ai_session, &ai_files::read_session);
  table.bind(catalog::write_ai_session, &ai_files::write_session);
  table.bind(catalog::delete_ai_session, &ai_files::delete_session);
  table.bind(catalog::list_ai_prompt_assets, &ai_files::list_prompt_assets);
  table.bind(catalog::write_ai_memory, &ai_files::write_memory);
  table.bind(catalog::get_ai_settings, &get_ai_settings);
  table.bind(catalog::set_ai_settings, &set_ai_settings);
}

}  // namespace kestrane::commands
