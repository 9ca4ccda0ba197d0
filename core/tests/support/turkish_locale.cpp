#include "support/turkish_locale.hpp"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.hpp"

namespace kestrane::test {

CompiledLocale::CompiledLocale(const std::string& name) {
  const std::string full = name + ".UTF-8";
  const std::filesystem::path compiled = dir_.path() / full;
  // Compiling a locale takes seconds on an idle machine and far longer beside a
  // busy test run; a localedef stopped half way leaves a locale that cannot be
  // adopted, so only one that ran to its end counts.
  ChildOptions options;
  options.timeout = std::chrono::minutes(5);
  const ChildResult result = run_child({"localedef", "-i", name, "-f", "UTF-8", compiled.string()}, options);
  compiled_ = !result.timed_out && !result.signal && std::filesystem::exists(compiled / "LC_CTYPE");
  if (!compiled_) return;
  ::setenv("LOCPATH", dir_.path().c_str(), 1);
  adopted_ = std::setlocale(LC_ALL, full.c_str()) != nullptr;
}

CompiledLocale::~CompiledLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace kestrane::test
