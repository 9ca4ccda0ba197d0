#pragma once

// An application handle with no windows, for benchmarks that call commands
// which tell the windows of what they did.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"

namespace kestrane::bench {

class NoWindows final : public AppHandle {
 public:
  void emit_all(std::string_view, std::string) override {}
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  bool present_window(std::string_view) override { return false; }
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override { return std::nullopt; }
};

}  // namespace kestrane::bench
