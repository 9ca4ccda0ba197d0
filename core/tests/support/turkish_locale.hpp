#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace kestrane::test {

// The toolkit adopts the user's locale at start-up. This compiles a locale
// (say "de_DE") as UTF-8 into a temporary folder, as the machine need not have
// it, adopts it for the whole process, and goes back to "C" when the object
// goes.
class CompiledLocale {
 public:
  explicit CompiledLocale(const std::string& name);
  ~CompiledLocale();
  CompiledLocale(const CompiledLocale&) = delete;
  CompiledLocale& operator=(const CompiledLocale&) = delete;

  /// False where localedef cannot build the locale; a test then skips.
  bool compiled() const { return compiled_; }
  bool adopted() const { return adopted_; }

 private:
  TempDir dir_{"kestrane-locale"};
  bool compiled_ = false;
  bool adopted_ = false;
};

// In a Turkish locale the C library's capital of 'i' is not 'I' (nor the small
// 'I' an 'i'), the trap for any case mapping meant for ASCII names.
class TurkishLocale : public CompiledLocale {
 public:
  TurkishLocale() : CompiledLocale("tr_TR") {}
};

}  // namespace kestrane::test
