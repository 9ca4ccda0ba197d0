#include "support/turkish_locale.hpp"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/child_process.hpp"

namespace kestrane::test {

TurkishLocale::TurkishLocale() {
  const std::filesystem::path compiled = dir_.path() / "tr_TR.UTF-8";
  run_child({"localedef", "-i", "tr_TR", "-f", "UTF-8", compiled.string()});
  compiled_ = std::filesystem::exists(compiled / "LC_CTYPE");
  if (!compiled_) return;
  ::setenv("LOCPATH", dir_.path().c_str(), 1);
  adopted_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
}

TurkishLocale::~TurkishLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace kestrane::test
