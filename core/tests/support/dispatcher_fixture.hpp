#pragma once

// The dispatcher suites' shared fixture: a dispatcher over a table whose
// handlers answer what they were given (support/dispatcher_echo_handlers.hpp),
// so a reply shows how each argument was decoded; and the reply texts of
// argument errors.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lib/dispatch/command_table.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/dispatch_harness.hpp"
#include "support/dispatcher_echo_handlers.hpp"

namespace kestrane::test {

inline std::string quoted(const std::string& text) { return wire::write_compact(wire::Json(text)); }

inline std::string missing(const char* command, const char* key) {
  return quoted(std::string("invalid args `") + key + "` for command `" + command + "`: command " + command +
                " missing required key " + key);
}

inline std::string invalid(const char* command, const char* key, const std::string& reason) {
  return quoted(std::string("invalid args `") + key + "` for command `" + command + "`: " + reason);
}

class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest() { bind_echo_handlers(*harness.table); }

  Reply answer(const char* command, std::string body, Caller caller = {"main", true}) {
    ReplyRecorder recorder;
    EXPECT_TRUE(harness.call(command, std::move(body), recorder, caller)) << command;
    EXPECT_TRUE(recorder.wait_for(1)) << command;
    const auto replies = recorder.replies();
    return replies.empty() ? Reply{false, "no reply"} : replies.front();
  }

  DispatchHarness harness;
};

}  // namespace kestrane::test
