#pragma once

// The command table by name alone, for headers that only pass one by
// reference (a layer's bind_…_commands): its definition
// (lib/dispatch/command_table.hpp) brings the JSON library and the wire
// codecs, which their includers need not parse.

namespace kestrane::command {

class CommandTable;

}  // namespace kestrane::command
