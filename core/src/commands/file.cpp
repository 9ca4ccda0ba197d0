/*
 * Binds the file group by binding the text-file commands first and then the file tree's commands.
 * Scratch commands get a cache root that depends on whether the copy is portable. Rename, move and
 * delete are bound to variants that know the calling window.
 */
#include "commands/file.hpp"

#include <filesystem>
#include <optional>

#include "commands/catalog/file_actions.hpp"
#include "commands/catalog/file_tree.hpp"
#include "commands/catalog/image_host.hpp"
#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/portable/portable.hpp"

namespace kestrane::commands {

namespace {

void bind_file_tree_commands(command::CommandTable& table) {
  table.bind(catalog::list_directory, &list_directory);
  table.bind(catalog::create_file, &create_file);
  // A portable copy keeps its scratch files in its data folder, not in the
  // user's cache folder.
  table.bind(catalog::create_scratch_file, [] {
    // When portable, the root is "<data root>/cache", so the scratch file lands in "<data
    // root>/cache/kestrane". Otherwise the absent root makes scratch_folder_path fall back to
    // XDG_CACHE_HOME, then HOME/.cache, then the home folder from the password entry.
    return create_scratch_file(portable::is_portable()
                                   ? std::optional<std::filesystem::path>(portable::data_root() + "/cache")
                                   : std::nullopt);
  });
  // Uses the same root as create_scratch_file, so the folder reported is the one scratch files are
  // written into.
  table.bind(catalog::scratch_folder, [] {
    return scratch_folder(portable::is_portable()
                              ? std::optional<std::filesystem::path>(portable::data_root() + "/cache")
                              : std::nullopt);
  });
  table.bind(catalog::create_directory, &create_directory);
  // The window-aware variants make draft notes and recovery copies follow the entry they belong
  // to.
  table.bind(catalog::rename_item, &rename_item_for);
  table.bind(catalog::broadcast_file_renamed, &broadcast_file_renamed);
  table.bind(catalog::move_item, &move_item_for);
  table.bind(catalog::renamed_to, &renamed_to);
  table.bind(catalog::delete_item, &delete_item_for);
  table.bind(catalog::write_binary_file, &write_binary_file);
  table.bind(catalog::reveal_in_file_manager, &reveal_in_file_manager);
  table.bind(catalog::duplicate_file, &duplicate_file);
  table.bind(catalog::read_image_data_uri, &read_image_data_uri);
}

}  // namespace

void bind_file_commands(command::CommandTable& table) {
  bind_file_text_commands(table);
  bind_file_tree_commands(table);
}

}  // namespace kestrane::commands
