// Echo handlers of the document, plug-in and statistics commands
// (support/dispatcher_echo_handlers.hpp).

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/catalog/plugins.hpp"
#include "commands/catalog/rope_document.hpp"
#include "commands/catalog/writing_stats.hpp"
#include "lib/dispatch/app_error.hpp"
#include "support/dispatcher_echo_handlers.hpp"

namespace kestrane::test {

void bind_document_echo_handlers(command::CommandTable& table) {
  table.bind(catalog::rope_get_lines,
             [](std::string file_id, std::size_t start, std::size_t end, rope_document::RopeDocumentState&) {
               return rope_document::ViewportContent{file_id, start, end, 0};
             });
  table.bind(catalog::rope_line_to_char,
             [](std::string, std::size_t line, rope_document::RopeDocumentState&) { return line; });
  table.bind(catalog::set_plugin_document_state, [](const command::CallingWindow&, std::string, std::uint32_t,
                                                    std::uint32_t, std::uint32_t, plugin_host::PluginHostState&) {});
  table.bind(catalog::get_plugins_dir, [] { return std::string("\xff\xfe"); });
  table.bind(catalog::record_writing_stats, [](std::string, std::int64_t delta, std::uint64_t minutes) {
    throw AppError::other(std::to_string(delta) + " words in " + std::to_string(minutes) + " min");
  });
}

}  // namespace kestrane::test
