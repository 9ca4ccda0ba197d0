#pragma once

// An application handle that records what a command sends, to every window
// ("*") or to one, for the windows a test names.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"

namespace kestrane::test {

struct RecordingApp final : AppHandle {
  void emit_all(std::string_view event, std::string payload) override {
    sent.push_back({"*", std::string(event), std::move(payload)});
  }
  bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
    sent.push_back({std::string(label), std::string(event), std::move(payload)});
    return true;
  }
  std::vector<std::string> window_labels() const override { return labels; }
  bool present_window(std::string_view) override { return false; }
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override { return std::nullopt; }

  /// What was sent for `event`, to whom, in order.
  struct Sent {
    std::string target;
    std::string event;
    std::string payload;
    bool operator==(const Sent&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Sent& item) {
      return out << item.target << " " << item.event << " " << item.payload;
    }
  };
  std::vector<Sent> of(std::string_view event) const {
    std::vector<Sent> found;
    for (const Sent& one : sent) {
      if (one.event == event) found.push_back(one);
    }
    return found;
  }

  /// "file-changed" to `target` for `path` (with no character JSON escapes),
  /// at `version` or, for a file gone, without one.
  static Sent file_changed(std::string target, const std::string& path, const std::optional<std::string>& version) {
    std::string payload = R"({"path":")" + path + "\"";
    if (version) payload += R"(,"version":")" + *version + "\"";
    return {std::move(target), "file-changed", payload + "}"};
  }

  std::vector<std::string> labels{"main"};
  std::vector<Sent> sent;
};

}  // namespace kestrane::test
