// Prints the command schema (every command and every record and enumeration
// that crosses the command boundary) as JSON on standard output, for
// scripts/gen-bindings.mjs, which writes the page's bindings from it.

#include <cstdio>
#include <exception>
#include <string>

#include "program/command_schema.hpp"
#include "lib/wire/wire_text.hpp"

int main() {
  try {
    const std::string text = kestrane::wire::write_pretty(kestrane::build_command_schema().to_json()) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "export_schema: %s\n", error.what());
    return 1;
  }
}
