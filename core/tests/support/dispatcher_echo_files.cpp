// Echo handlers of the file commands (support/dispatcher_echo_handlers.hpp).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/catalog/file_text.hpp"
#include "commands/catalog/file_tree.hpp"
#include "commands/catalog/image_host.hpp"
#include "commands/catalog/pending_open.hpp"
#include "lib/dispatch/app_error.hpp"
#include "support/dispatcher_echo_handlers.hpp"

namespace kestrane::test {

// Binds each file command to a handler that turns its decoded arguments into the reply, so a test
// can read back how the dispatcher decoded them; the state arguments are taken but not used.
void bind_file_echo_handlers(command::CommandTable& table) {
  table.bind(catalog::read_file, [](const command::CallingWindow&, std::string path, std::optional<bool> open,
                                    encoding::EncodingState&, read_scope::ReadScope&, file_watcher::FileWatcherState&) {
    // Both the path and the `open` flag show in the content: absent and false both give "read ",
    // e.g. path "a.md" with open true gives "opened a.md".
    return commands::TextFile{(open.value_or(false) ? "opened " : "read ") + path, "UTF-8", "v"};
  });
  table.bind(catalog::list_directory,
             [](const command::CallingWindow&, const std::string& path, std::optional<bool> show_hidden,
                std::optional<bool>, read_scope::ReadScope&, file_watcher::ListedFolders&, AppHandle&) {
               models::FileEntry entry;
               // Three outcomes tell an absent flag from an explicit false: absent gives "absent",
               // false gives "hidden left out".
               entry.name = show_hidden ? (*show_hidden ? "hidden shown" : "hidden left out") : "absent";
               entry.path = path;
               return std::vector<models::FileEntry>{entry};
             });
  table.bind(catalog::read_image_bytes, [](std::string, read_scope::ReadScope&, Windows&) {
    return std::vector<std::uint8_t>{0, 7, 255};
  });
  table.bind(catalog::create_scratch_file, [] { return std::string("scratch"); });
  // The reply is whatever the queue's take() hands back.
  table.bind(catalog::get_pending_open_files, [](PendingOpenFiles& queue) { return queue.take(); });
  table.bind(catalog::delete_item, [](const command::CallingWindow&, std::string path, encoding::EncodingState&,
                                      read_scope::ReadScope&, AppHandle&) {
    // Never returns normally: "fault" raises a plain std::runtime_error and any other path an
    // AppError naming it, so both error kinds can be checked.
    if (path == "fault") throw std::runtime_error("boom");
    throw AppError::file_not_found(path);
  });
}

}  // namespace kestrane::test
