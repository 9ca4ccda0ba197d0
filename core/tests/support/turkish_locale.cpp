#include "support/turkish_locale.hpp"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.hpp"

namespace kestrane::test {

CompiledLocale::CompiledLocale(const std::string& name) {
  const std::string full = name + ".UTF-8";
  const std::filesystem::path compiled = dir_.path() / full;
  run_child({"localedef", "-i", name, "-f", "UTF-8", compiled.string()});
  compiled_ = std::filesystem::exists(compiled / "LC_CTYPE");
  if (!compiled_) return;
  ::setenv("LOCPATH", dir_.path().c_str(), 1);
  adopted_ = std::setlocale(LC_ALL, full.c_str()) != nullptr;
}

CompiledLocale::~CompiledLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace kestrane::test
