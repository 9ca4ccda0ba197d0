// Echo handlers of the export setting, template and menu commands
// (support/dispatcher_echo_handlers.hpp).

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/export.hpp"
#include "commands/catalog/menu.hpp"
#include "commands/catalog/templates.hpp"
#include "lib/dispatch/app_error.hpp"
#include "support/dispatcher_echo_handlers.hpp"

namespace kestrane::test {

// Binds the export setting, template and menu commands to handlers whose result or error carries
// their decoded arguments.
void bind_setting_echo_handlers(command::CommandTable& table) {
  table.bind(catalog::set_pandoc_path, [](std::optional<std::string> path) {
    // Succeeds only when the path is absent; a given path comes back inside an invalid-input
    // error, so the reply shows the decoded text.
    if (path) throw AppError::invalid_input("set to " + *path);
  });
  table.bind(catalog::read_template_file,
             [](models::TemplateSource source, std::string id, std::optional<std::string>) {
               models::TemplateFile file;
               file.summary.id = id;
               file.summary.source = source;
               return file;
             });
  table.bind(catalog::refresh_menu, [](menu::MenuLabels labels, std::vector<menu::RecentEntry>, MenuHost&) {
    // Always fails, with the decoded file menu label in the message.
    throw AppError::other("menu " + labels.file_menu);
  });
  table.bind(catalog::set_window_appearance, [](command::CallingWindow, bool) {});
}

}  // namespace kestrane::test
