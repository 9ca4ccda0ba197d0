// The plug-in host: the sandbox and its limits, loading and invoking through
// real plug-in folders, the catalogue, enable flags, shipped plug-ins and
// scaffolding.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/plugins.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/wire/toml_record.hpp"
#include "services/plugins/plugin_files.hpp"
#include "program/command_bindings.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/files/stored_record.hpp"
#include "support/dispatch_harness.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using plugin_host::PluginHostState;
using plugin_host::SandboxError;
using plugin_host::SandboxLimits;

// A 16 MiB memory cap (16 << 20 = 16,777,216 bytes) and 500 ms each for loading and for a command,
// so runaway cases end quickly. The "500 ms" and "16 MiB" texts expected below come from these
// values.
SandboxLimits quick_limits() {
  SandboxLimits limits;
  limits.memory_bytes = std::size_t{16} << 20;
  limits.load_time = std::chrono::milliseconds(500);
  limits.command_time = std::chrono::milliseconds(500);
  return limits;
}

// Builds the smallest manifest the host accepts, with the name equal to the id and version 1.0.0.
// Permissions such as "write" are only those the caller passes.
models::PluginManifest manifest(const std::string& id, std::vector<std::string> permissions = {}) {
  models::PluginManifest out;
  out.plugin.id = id;
  out.plugin.name = id;
  out.plugin.version = "1.0.0";
  out.plugin.permissions = std::move(permissions);
  return out;
}

// Returns the SandboxError text from a load, or "" when the script loaded, so an empty result
// means success.
std::string load_error(PluginHostState& state, const std::string& id, const std::string& script) {
  try {
    state.create_sandbox(manifest(id), script);
  } catch (const SandboxError& error) {
    return error.what();
  }
  return "";
}

// Returns the SandboxError text from an invocation, or "" when it ran. A command that proposes
// nothing also gives "".
std::string invoke_error(PluginHostState& state, const std::string& id, const std::string& command) {
  try {
    state.invoke(id, command);
  } catch (const SandboxError& error) {
    return error.what();
  }
  return "";
}

// The handler only stores the word count in a global and proposes no replacements; the command id
// can be chosen so that tests can tell loaded versions apart.
std::string word_count_script(const std::string& command = "count") {
  return "kestrane.registerCommand('" + command +
         "', 'Count', function () { globalThis.seen = kestrane.getWordCount(); });";
}

// ---------------------------------------------------------------------------
// Limits: a runaway plug-in is stopped with a clear error, the others go on.

TEST(PluginSandboxLimits, RunawayScriptsAreStoppedWhileOtherPluginsGoOn) {
  // A single state holds every sandbox, so the "good" plug-in loaded first must keep working after
  // each bad load below.
  PluginHostState state(quick_limits());
  // "write" is needed for replaceSelection. Without it the kestrane object offers only the four
  // read functions and registerCommand, as the probe test and plug-in "r" show.
  state.create_sandbox(manifest("good", {"write"}),
                       "kestrane.registerCommand('upper', 'Upper', function () {"
                       "  kestrane.replaceSelection(kestrane.getDocument().toUpperCase()); });");
  struct Case {
    const char* name;
    const char* script;
    const char* reason;
  };
  // Each reason must appear after the "Plugin eval error: " prefix. The huge-string case checks
  // only that prefix, since doubling a string can fail in more than one way before the memory
  // limit is reached.
  const std::vector<Case> cases = {
      {"endless loop", "for (;;) {}", "ran longer than 500 ms and was stopped"},
      {"endless loop caught", "for (;;) { try { for (;;) {} } catch (e) {} }", "ran longer than 500 ms"},
      {"memory bomb", "var a = []; for (;;) a.push(new Array(100000).fill(1));", "more than 16 MiB of memory"},
      {"huge string", "var s = 'x'; for (;;) s = s + s;", "Plugin eval error: "},
      {"deep recursion", "function f(n) { return f(n + 1) + 1; } f(0);", "nested calls too deeply"},
      // One call into the regular-expression engine that backtracks for
      // seconds, caught or not.
      {"backtracking regular expression", "/(a+)+$/.test('a'.repeat(25) + '!');", "ran longer than 500 ms"},
      {"backtracking regular expression caught",
       "try { 'a'.repeat(25).concat('!').replace(/(a+)+$/g, ''); } catch (e) {}", "ran longer than 500 ms"},
  };
  // Every case reuses the id "bad". The 20 s bound is far above the 500 ms limit and allows for
  // slow builds while still catching a limit that never fires.
  for (const Case& item : cases) {
    const auto started = std::chrono::steady_clock::now();
    const std::string error = load_error(state, "bad", item.script);
    EXPECT_NE(error.find("Plugin eval error: "), std::string::npos) << item.name << ": " << error;
    EXPECT_NE(error.find(item.reason), std::string::npos) << item.name << ": " << error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << item.name;
  }
  // A handler that runs away is stopped the same way; the plug-in stays loaded.
  state.create_sandbox(manifest("spin"), "kestrane.registerCommand('spin', 'Spin', function () { for (;;) {} });");
  // A handler that runs away is reported with the "Command execution error: " prefix, not the eval
  // prefix that load-time failures get.
  EXPECT_NE(invoke_error(state, "spin", "spin").find("Command execution error: the script ran longer than 500 ms"),
            std::string::npos);
  state.create_sandbox(manifest("grow"),
                       "kestrane.registerCommand('grow', 'Grow', function () { var a = [];"
                       " for (;;) a.push('y'.repeat(1000000) + a.length); });");
  EXPECT_NE(invoke_error(state, "grow", "grow").find("more than 16 MiB of memory"), std::string::npos);

  // The fields are content, selection start, selection end and word count, in that order, matching
  // the JSON names used through the dispatcher below.
  state.set_document_state({"hello", 0, 5, 1});
  // "upper" replaces the selection with the upper-cased whole document, so "hello" comes back as a
  // single replacement "HELLO".
  const auto replacements = state.invoke("good", "upper");
  ASSERT_EQ(replacements.size(), 1u);
  EXPECT_EQ(replacements[0].text, "HELLO");
  // An unknown command on a loaded plug-in returns no replacements rather than an error, which
  // also shows that "spin" is still loaded and its runtime still usable.
  EXPECT_EQ(state.invoke("spin", "missing").size(), 0u);  // the stopped plug-in still answers
}

TEST(PluginSandboxLimits, WhatAPluginHandsBackIsBoundedLikeItsMemory) {
  // One string of 1 MiB costs the runtime 1 MiB however often it is listed;
  // every listing is a copy on the host's side, and then in the reply.
  PluginHostState state(quick_limits());
  // 1 << 20 = 1,048,576 characters, one string in the runtime that every later listing refers to.
  const std::string mebibyte = "var s = 'x'.repeat(1 << 20);";
  // Forty labels of 1 MiB each come to 40 MiB once copied out, over the 16 MiB cap, even though
  // the runtime holds one string. The load is refused as a whole.
  EXPECT_EQ(load_error(state, "labels",
                       mebibyte + "for (var i = 0; i < 40; i++) kestrane.registerCommand('c' + i, s, function () {});"),
            "Plugin eval error: the commands it registered hold more than 16 MiB of text");
  // The refused load leaves no partial registration behind.
  EXPECT_TRUE(state.commands().empty());

  state.create_sandbox(manifest("copies", {"write"}),
                       mebibyte +
                           "kestrane.registerCommand('many', 'Many', function () {"
                           "  for (var i = 0; i < 40; i++) kestrane.replaceRange(0, 0, s); });"
                           "kestrane.registerCommand('one', 'One', function () { kestrane.replaceSelection(s); });");
  // Forty proposed replacements of 1 MiB each, 40 MiB in all, are refused together; none of them
  // is returned.
  EXPECT_EQ(invoke_error(state, "copies", "many"),
            "Command execution error: the replacements it proposed hold more than 16 MiB of text");
  // Within the bound a large text still comes back whole, from the same plug-in.
  const auto replacements = state.invoke("copies", "one");
  ASSERT_EQ(replacements.size(), 1u);
  EXPECT_EQ(replacements[0].text.size(), std::size_t{1} << 20);
}

// Runs `body` on a thread whose stack is `bytes` large (a worker's may be no
// larger), and waits for it.
void on_small_stack(std::size_t bytes, const std::function<void()>& body) {
  // ASSERT_* inside this void function returns early on failure, so the thread is only started
  // once the attributes are set.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // The body runs on a stack of exactly the given size, so whatever limits recursion must work
  // within it.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer that pthread_create needs; it
  // calls back the std::function passed as data.
  auto run = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  // The const_cast only fits pthread's void* parameter. The function is only called through a
  // const pointer.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attributes);
  // Joining before returning keeps body, and everything its lambda captures by reference, alive
  // while the thread runs.
  pthread_join(thread, nullptr);
}

TEST(PluginSandboxLimits, NativeRecursionMeetsTheStackLimit) {
  // The memory cap is raised to 64 MiB so that the 100,000-proxy chain fits, and only the stack
  // limit can stop the checks.
  SandboxLimits limits = quick_limits();
  limits.memory_bytes = std::size_t{64} << 20;
  limits.load_time = std::chrono::seconds(60);  // building the chain takes a while under the sanitizers
  PluginHostState state(limits);
  // Asking whether a chain of proxies is an array recurses once per link
  // inside the engine (unless the compiler made the calls a loop, as an
  // optimised build may); the stack limit stops it, on a 1 MiB stack too,
  // instead of overflowing the stack.
  const std::string chain = "var p = []; for (var i = 0; i < 100000; i++) p = new Proxy(p, {});";
  const std::string stopped = "Plugin eval error: the script nested calls too deeply (stack overflow) and was stopped";
  // 1 << 20 bytes is a 1 MiB stack.
  on_small_stack(std::size_t{1} << 20, [&] {
    for (const char* use : {"Array.isArray(p);", "JSON.stringify(p);"}) {
      const std::string error = load_error(state, use, chain + use);
      // Either result is accepted: a build that turns the recursion into a loop finishes normally,
      // and any other build must give exactly the stack-overflow message.
      EXPECT_TRUE(error.empty() || error == stopped) << use << ": " << error;
    }
    // The chain as the host's own list of commands: read as no commands.
    EXPECT_EQ(load_error(state, "listed", chain + "__registered_commands = p;"), "");
  });
  // None of the three loads registers a command. The "listed" load succeeds, yet the proxy chain
  // put in place of the host's command list is read as empty.
  EXPECT_TRUE(state.commands().empty());
}

TEST(PluginSandboxLimits, AThrownValuesGettersNeverRunOutsideTheLimits) {
  // The host reads what a failed script threw to tell its limits apart; a
  // getter there that grows past the memory limit must not run at all.
  PluginHostState state(quick_limits());
  // Both properties are covered, since the host may read either one when it classifies a thrown
  // error.
  for (const char* key : {"name", "message"}) {
    const std::string id = std::string("throws-") + key;
    // If it ran, the getter would keep 400 arrays of 10,000 elements, enough to pass the 16 MiB
    // cap, and then claim "out of memory".
    state.create_sandbox(manifest(id),
                         "var kept = []; kestrane.registerCommand('fail', 'Fail', function () {"
                         "  var error = new Error('x');"
                         "  Object.defineProperty(error, '" +
                             std::string(key) +
                             "', {get: function () {"
                             "    for (var i = 0; i < 400; i++) kept.push(new Array(10000).fill(i));"
                             "    return 'out of memory'; }});"
                             "  throw error; });");
    // The error is the engine's generic text, not the getter's "out of memory", so the getter's
    // result was not used.
    EXPECT_EQ(invoke_error(state, id, "fail"), "Command execution error: Exception generated by QuickJS") << key;
    // Allocated bytes stay under 16 MiB, which shows that the getter's arrays were never built.
    EXPECT_LT(state.memory(id).malloc_bytes, std::int64_t{16} << 20) << key;
  }
}

TEST(PluginSandboxLimits, OtherCommandsAreAnsweredWhileAPluginSpins) {
  // Through the real dispatcher, with the program's own limits: while one
  // plug-in's command is stuck in the regular-expression engine, the bridge
  // answers other calls, plug-in calls included, and the stuck one ends with
  // the time limit's error.
  test::DispatchHarness harness;
  // The program's own command table is used, so its own limits apply; hence the 3000 ms in the
  // expected reply, not quick_limits' 500 ms.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  auto& state = *harness.states.find<PluginHostState>();
  // Forty "a"s before a "!" make this pattern backtrack far longer than the 3000 ms limit.
  state.create_sandbox(manifest("spin"),
                       "kestrane.registerCommand('spin', 'Spin', function () {"
                       "  /(a+)+$/.test('a'.repeat(40) + '!'); });");
  state.create_sandbox(manifest("count"), word_count_script());
  test::ReplyRecorder spinning;
  // call reports that the request was dispatched; the reply arrives later through the recorder.
  ASSERT_TRUE(harness.call("invoke_plugin_command", R"({"pluginId":"spin","commandId":"spin"})", spinning));
  const std::vector<std::pair<std::string, std::string>> others = {
      {"set_plugin_document_state", R"({"content":"one two","selectionFrom":0,"selectionTo":3,"wordCount":2})"},
      {"get_plugin_commands", ""},
      {"invoke_plugin_command", R"({"pluginId":"count","commandId":"count"})"},
  };
  for (const auto& [name, body] : others) {
    test::ReplyRecorder other;
    ASSERT_TRUE(harness.call(name, body, other));
    // Each other call must produce its one reply while the spinning command is still pending.
    ASSERT_TRUE(other.wait_for(1)) << name;
    EXPECT_TRUE(other.replies()[0].ok) << name << ": " << other.replies()[0].json;
    // A count of zero shows that this reply did not wait for the spinning command to finish.
    EXPECT_EQ(spinning.count(), 0u) << name << " was answered only after the spinning command";
  }
  // The spinning command must still end, by its time limit, within 60 s.
  ASSERT_TRUE(spinning.wait_for(1, std::chrono::seconds(60)));
  // The reply body is a JSON string, hence the surrounding escaped quotes.
  EXPECT_EQ(spinning.replies()[0].json,
            "\"Command execution error: the script ran longer than 3000 ms and was stopped\"");
}

// Whether `thread` has used `cpu` of processor time, within `limit`.
bool has_run_for(std::thread& thread, std::chrono::nanoseconds cpu, std::chrono::milliseconds limit) {
  // This clock counts only the CPU time of the given thread, not wall time, so time the thread
  // spends waiting does not count.
  clockid_t clock{};
  // If the clock cannot be had, the answer is "has not run", so the caller's check fails rather
  // than passing by mistake.
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    timespec used{};
    // The used time is seconds plus nanoseconds, compared against the wanted CPU time. A
    // clock_gettime failure just tries again after the next sleep.
    if (clock_gettime(clock, &used) == 0 &&
        std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec) >= cpu) {
      return true;
    }
    // Polls every 1 ms until the wall-clock limit passes, then gives up with false.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(PluginSandboxLimits, OnePluginsLongCommandDoesNotHoldUpAnother) {
  SandboxLimits limits = quick_limits();
  // 1500 ms keeps "slow" spinning while "fast" runs. Since "fast" must finish in under 1000 ms, it
  // cannot have waited for slow's limit to end it.
  limits.command_time = std::chrono::milliseconds(1500);
  PluginHostState state(limits);
  state.create_sandbox(manifest("slow"), "kestrane.registerCommand('spin', 'Spin', function () { for (;;) {} });");
  state.create_sandbox(manifest("fast"), word_count_script());
  // The expectation runs on the worker thread; the time limit must end the spin with an error.
  std::thread slow([&] { EXPECT_FALSE(invoke_error(state, "slow", "spin").empty()); });
  // The slow command is spinning: its thread has run far longer than all
  // that comes before the script.
  const bool spinning = has_run_for(slow, std::chrono::milliseconds(20), std::chrono::seconds(10));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(state.invoke("fast", "count"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  slow.join();
  EXPECT_TRUE(spinning) << "the slow command never ran";
}

// ---------------------------------------------------------------------------
// What a script can reach.

TEST(PluginSandbox, ScriptsReachNoFilesModulesOrApplicationCommands) {
  test::TempDir dir;
  // A real file that the script tries to import, so any module loading would have something to
  // reach.
  const fs::path secret = dir.write_file("secret.txt", "top secret");
  PluginHostState state(quick_limits());
  // The script throws a list of any host global it finds, or of the kestrane keys if they are not
  // exactly the four expected. An empty load error therefore means none was present. The dynamic
  // import's outcome is recorded in the script but not checked here.
  const std::string probe =
      "var found = [];"
      "['require', 'process', 'std', 'os', 'fetch', 'XMLHttpRequest', 'setTimeout', 'scriptArgs', 'print',"
      " 'loadFile', 'webkit', 'window', 'Deno', 'Bun'].forEach(function (name) {"
      "  if (typeof globalThis[name] !== 'undefined') found.push(name); });"
      "if (Object.keys(kestrane).sort().join() !== 'getDocument,getSelection,getWordCount,registerCommand')"
      "  found.push('kestrane:' + Object.keys(kestrane).join());"
      "var imported = 'no'; import('" +
      secret.string() +
      "').then(function () { imported = 'yes'; }, function () { imported = 'refused'; });"
      "kestrane.registerCommand('probe', 'Probe', function () {});"
      "if (found.length) throw new Error(found.join());";
  EXPECT_EQ(load_error(state, "probe", probe), "");
  // The probe's command registered, which confirms that the script ran to its end.
  ASSERT_EQ(state.commands().size(), 1u);
  // A module import in the script itself is refused as a syntax error.
  EXPECT_EQ(load_error(state, "module", "import x from '" + secret.string() + "';"),
            "Plugin eval error: Exception generated by QuickJS");
}

TEST(PluginSandbox, ScriptErrorsLeaveTheLoadedVersionAndOthers) {
  PluginHostState state(quick_limits());
  // The first loaded version registers "first", which must survive every failed reload below.
  state.create_sandbox(manifest("p"), word_count_script("first"));
  // The last script is 11 bytes, with a NUL after the semicolon. Assigning to an undeclared name
  // fails, so scripts run in strict mode.
  const std::vector<std::string> broken = {
      "export default {};",                        // a module, not a script
      "kestrane.registerCommand('x', 'X', funct",  // syntax error
      "undeclared = 1;",                           // strict mode
      "throw new Error('boom');",
      std::string("var a = 1;\0", 11),
  };
  for (const std::string& script : broken) {
    // Every kind of load failure gives the same generic engine message.
    EXPECT_EQ(load_error(state, "p", script), "Plugin eval error: Exception generated by QuickJS") << script;
  }
  // Failed reloads leave the loaded version, with its "first" command, in place.
  ASSERT_EQ(state.commands().size(), 1u);
  EXPECT_EQ(state.commands()[0].command_id, "first");
}

// ---------------------------------------------------------------------------
// Registration and invocation.

TEST(PluginSandbox, RegistrationRules) {
  PluginHostState state(quick_limits());
  // Registering the same id twice keeps both entries, in call order, with their own labels.
  state.create_sandbox(manifest("a"),
                       "kestrane.registerCommand('x', 'X', function () {});"
                       "kestrane.registerCommand('x', 'X again', function () {});");
  // The non-string id in b's second call costs b all its commands, including "ok", without failing
  // the load.
  state.create_sandbox(manifest("b"),
                       "kestrane.registerCommand('ok', 'OK', function () {});"
                       "kestrane.registerCommand(5, 'Five', function () {});");
  // An entry pushed straight into the host's list without a label is skipped, while c's "y" is
  // kept.
  state.create_sandbox(manifest("c"),
                       "kestrane.registerCommand('y', 'Y', function () {});"
                       "__registered_commands.push({id: 'z'});");
  // Calling this name fails the load of "d".
  EXPECT_THROW(state.create_sandbox(manifest("d"), "__kestrane_original_register('a', 'A');"), SandboxError);
  const auto commands = state.commands();
  ASSERT_EQ(commands.size(), 3u);  // b lost every command to its bad call; c's element without label skipped
  EXPECT_EQ(commands[0].label, "X");
  EXPECT_EQ(commands[1].label, "X again");
  EXPECT_EQ(commands[2].plugin_id, "c");
  // Reloading a moves its commands after c's.
  state.create_sandbox(manifest("a"), "kestrane.registerCommand('x', 'X', function () {});");
  EXPECT_EQ(state.commands().back().plugin_id, "a");
  state.remove_sandbox("a");
  // Removing an id that was never loaded does nothing and does not throw.
  state.remove_sandbox("never-loaded");
  // Only c's "y" is left.
  ASSERT_EQ(state.commands().size(), 1u);
}

TEST(PluginSandbox, InvocationReadsTheLatestDocumentAndReturnsReplacements) {
  PluginHostState state(quick_limits());
  state.set_document_state({"at load", 0, 0, 0});
  // atLoad captures the document at load time, while getDocument inside a handler reads the state
  // at invocation.
  state.create_sandbox(manifest("w", {"write"}),
                       "var atLoad = kestrane.getDocument();"
                       "kestrane.registerCommand('sel', 'Sel', function () { kestrane.replaceSelection('X'); });"
                       "kestrane.registerCommand('range', 'Range', function () {"
                       "  kestrane.replaceRange(-3, 2.7, 'Y'); kestrane.replaceRange('4', 1e30, 7); });"
                       "kestrane.registerCommand('bad', 'Bad', function () {"
                       "  kestrane.replaceSelection('lost'); __pending_replacements.push(7); });"
                       "kestrane.registerCommand('doc', 'Doc', function () {"
                       "  var s = kestrane.getSelection();"
                       "  kestrane.replaceRange(s.from, s.to, atLoad + '|' + kestrane.getDocument() + '|' +"
                       "    kestrane.getWordCount()); });"
                       "kestrane.registerCommand('throws', 'Throws', function () {"
                       "  kestrane.replaceSelection('x'); throw new Error('no'); });"
                       "kestrane.registerCommand('übersetzen', 'Ü', function () { kestrane.replaceSelection('ü'); });");
  state.create_sandbox(manifest("r"),
                       "kestrane.registerCommand('try', 'Try', function () {"
                       " kestrane.replaceSelection('x'); });");
  // The state set after loading is what handlers see: text "now", selection 5 to 9, 42 words.
  state.set_document_state({"now", 5, 9, 42});

  auto sel = state.invoke("w", "sel");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].from, 5u);
  EXPECT_EQ(sel[0].to, 9u);
  EXPECT_EQ(sel[0].text, "X");
  // A second call returns one replacement, not two, so the pending list is cleared between
  // invocations.
  EXPECT_EQ(state.invoke("w", "sel").size(), 1u);  // earlier replacements are not carried over

  auto range = state.invoke("w", "range");
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0].from, 0u);
  EXPECT_EQ(range[0].to, 2u);
  EXPECT_EQ(range[0].text, "Y");
  EXPECT_EQ(range[1].from, 0u);
  EXPECT_EQ(range[1].to, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(range[1].text, "");

  EXPECT_TRUE(state.invoke("w", "bad").empty());
  auto doc = state.invoke("w", "doc");
  ASSERT_EQ(doc.size(), 1u);
  // The load-time snapshot, the current text and the current word count are joined with "|".
  EXPECT_EQ(doc[0].text, "at load|now|42");
  // Two windows set their documents one after the other, then run a command:
  // each runs on its own window's text, never on the other's.
  state.set_document_state({"window one", 0, 6, 2}, "main");
  state.set_document_state({"window two", 0, 6, 2}, "kestrane-1");
  EXPECT_EQ(state.invoke("w", "doc", "main").at(0).text, "at load|window one|2");
  EXPECT_EQ(state.invoke("w", "doc", "kestrane-1").at(0).text, "at load|window two|2");
  // Command ids outside ASCII are accepted.
  EXPECT_EQ(state.invoke("w", "übersetzen").at(0).text, "ü");
  // An id that passes validation but is not registered gives an empty result, not an error.
  EXPECT_TRUE(state.invoke("w", "wrap-italic_2").empty());  // nothing registered under it

  // A handler that throws loses its pending replacement and gives the generic engine error.
  EXPECT_EQ(invoke_error(state, "w", "throws"), "Command execution error: Exception generated by QuickJS");
  // "r" has no write permission, so replaceSelection is not defined and the handler throws.
  EXPECT_EQ(invoke_error(state, "r", "try"), "Command execution error: Exception generated by QuickJS");
  // Ids with a dot, space, quote or backslash are refused before the plug-in is looked up, since
  // "absent" is not loaded yet the error is about the id.
  for (const std::string bad : {"a.b", "a b", "a\"b", "a\\b", "x\"]; globalThis.y = 1; //"}) {
    EXPECT_EQ(invoke_error(state, "absent", bad), "Invalid command ID: " + bad);
  }
  // A well-formed id for a plug-in that is not loaded names the plug-in instead.
  EXPECT_EQ(invoke_error(state, "absent", "ok"), "Plugin not found: absent");
}

// ---------------------------------------------------------------------------
// Files: manifests, ids, lifecycle through real folders, the catalogue.

void write_plugin(const test::TempDir& root, const std::string& folder, const std::string& manifest_text,
                  const std::string& script = "kestrane.registerCommand('hi', 'Hi', function () {});") {
  // An empty script writes no index.js, for the missing-entry-point cases.
  root.write_file("plugins/" + folder + "/manifest.toml", manifest_text);
  if (!script.empty()) root.write_file("plugins/" + folder + "/index.js", script);
}

std::string meta(const std::string& id, const std::string& name, const std::string& extra = "") {
  // Extra text goes after the [plugin] table, so a caller can add tables such as [ui].
  return "[plugin]\nid = \"" + id + "\"\nname = \"" + name + "\"\nversion = \"1.0.0\"\n" + extra;
}

TEST(PluginManifest, ReaderTexts) {
  struct Case {
    const char* text;
    const char* error;  // empty: reads
  };
  // Missing tables and fields, wrong types and a negative width each name what is wrong. A width
  // of 0 is accepted, and unknown keys and tables are ignored.
  const std::vector<Case> cases = {
      {"id = \"a\"\nname = \"A\"\nversion = \"1\"\n", "missing field `plugin`"},
      {"[plugin]\nid = \"a\"\nname = \"A\"\n", "missing field `version`"},
      {"[plugin]\nid = \"a\"\nname = \"A\"\nversion = \"1\"\n[ui]\ntype = \"panel\"\n", "missing field `entry`"},
      {"[plugin]\nid = \"a\"\nname = \"A\"\nversion = 1\n", "invalid type"},
      {"[plugin]\nid = \"a\"\nname = \"A\"\nversion = \"1\"\n[ui]\ntype = \"panel\"\nentry = \"a\"\nwidth = -1\n",
       "width"},
      {"[plugin]\nid = \"a\"\nname = \"A\"\nversion = \"1\"\n[ui]\ntype = \"panel\"\nentry = \"a\"\nwidth = 0\n", ""},
      {"[plugin]\nid = \"a\"\nname = \"A\"\nversion = \"1\"\nextra = 5\n[other]\nx = 1\n", ""},
      {"[plugin\nid = ", "expected"},
  };
  for (const Case& item : cases) {
    std::string error;
    try {
      const models::PluginManifest read = plugin_files::parse_plugin_manifest(item.text);
      // A manifest without a permissions key reads as having none.
      EXPECT_TRUE(read.plugin.permissions.empty());
    } catch (const wire::Error& thrown) {
      error = thrown.what();
    }
    if (std::string(item.error).empty()) {
      EXPECT_EQ(error, "") << item.text;
    } else {
      // Only a fragment of the parser's message is required, so its exact wording can vary.
      EXPECT_NE(error.find(item.error), std::string::npos) << item.text << "\n-> " << error;
    }
  }
}

TEST(PluginLifecycle, FolderIdsThatLeaveThePluginsFolderAreRefused) {
  test::TempDir root;
  // A plug-in outside the plug-ins folder that a ".." id would reach.
  root.write_file("outside/manifest.toml", meta("outside", "Outside"));
  root.write_file("outside/index.js", "kestrane.registerCommand('x', 'X', function () {});");
  PluginHostState state(quick_limits());
  for (const std::string& id :
       std::vector<std::string>{"../outside", "..", ".", "", "a/b", std::string("a\0b", 3), "a\\b"}) {
    const std::string error = test::error_of([&] { commands::load_plugin_from(root.path() / "data", id, state); });
    // rfind with position 0 checks that the error starts with this text.
    EXPECT_EQ(error.rfind("Invalid input: Plugin ID must name one folder inside the plugins folder", 0), 0u) << error;
    EXPECT_NE(test::error_of([&] { commands::set_plugin_enabled_in(root.path() / "data", id, true, state); }),
              "(no error)");
  }
  EXPECT_TRUE(state.loaded_ids().empty());
  // No refused id leaves a settings file behind.
  EXPECT_FALSE(fs::exists(root.path() / "data" / "plugin-settings.json"));
}

TEST(PluginLifecycle, LoadingReportsMissingAndBadFiles) {
  test::TempDir root;
  // An empty manifest is written and then removed, leaving a folder with neither file.
  write_plugin(root, "nomanifest", "", "");
  fs::remove(root.path() / "plugins/nomanifest/manifest.toml");
  write_plugin(root, "noscript", meta("noscript", "N"), "");
  write_plugin(root, "badtoml", "id = \"x\"\n");
  write_plugin(root, "throws", meta("throws", "T"), "throw 1;");
  // The folder is "notes" but the manifest says "outline"; the loaded id is the manifest's (see
  // the end of this test).
  write_plugin(root, "notes", meta("outline", "Outline"));
  PluginHostState state(quick_limits());
  const auto load = [&](const std::string& id) {
    return test::error_of([&] { commands::load_plugin_from(root.path(), id, state); });
  };
  EXPECT_EQ(load("nomanifest"), "File not found: Plugin manifest not found: " +
                                    (root.path() / "plugins/nomanifest/manifest.toml").string());
  EXPECT_EQ(load("noscript"),
            "File not found: Plugin entry point not found: " + (root.path() / "plugins/noscript/index.js").string());
  // Manifest parse errors are wrapped with a "TOML parse error: " prefix that keeps the parser's
  // reason.
  EXPECT_NE(load("badtoml").find("TOML parse error: "), std::string::npos);
  EXPECT_NE(load("badtoml").find("missing field `plugin`"), std::string::npos);
  EXPECT_EQ(load("throws"), "Plugin eval error: Exception generated by QuickJS");
  // error_of reports "(no error)" when the body does not throw.
  EXPECT_EQ(load("notes"), "(no error)");
  EXPECT_EQ(state.loaded_ids(), std::vector<std::string>{"outline"});
}

TEST(PluginCatalogue, ListsSortsAndFlags) {
  test::TempDir root;
  write_plugin(root, "beta", meta("beta", "beta"));
  write_plugin(root, "alpha", meta("alpha", "Alpha", "[ui]\ntype = \"panel\"\nentry = \"ui.html\"\n"));
  // The folder is "zebra" but the id "mindmap" is a shipped plug-in's, so the entry is marked
  // built-in.
  write_plugin(root, "zebra", meta("mindmap", "Zebra"));
  // A manifest with an empty [plugin] table and a stray file are both left out of the list.
  write_plugin(root, "broken", "[plugin]\n");
  root.write_file("plugins/stray.txt", "x");
  PluginHostState state(quick_limits());
  // Enabling "beta" also loads it, so it is listed as active.
  commands::set_plugin_enabled_in(root.path(), "beta", true, state);
  commands::set_plugin_enabled_in(root.path(), "alpha", false, state);
  const auto list = plugin_files::list_plugins(root.path(), state.loaded_ids());
  ASSERT_EQ(list.size(), 3u);
  // "Zebra" leads although its name sorts last, so built-in entries come before the others here.
  EXPECT_EQ(list[0].name, "Zebra");
  EXPECT_TRUE(list[0].builtin);
  EXPECT_EQ(list[1].name, "Alpha");
  EXPECT_FALSE(list[1].enabled);
  EXPECT_EQ(list[1].ui->entry, "ui.html");
  EXPECT_EQ(list[2].name, "beta");
  EXPECT_TRUE(list[2].enabled);
  EXPECT_TRUE(list[2].active);
  // The settings file is written with keys in order, two-space indents and no trailing newline.
  EXPECT_EQ(test::read_all(root.path() / "plugin-settings.json"),
            "{\n  \"enabled\": {\n    \"alpha\": false,\n    \"beta\": true\n  }\n}");
  commands::set_plugin_enabled_in(root.path(), "beta", false, state);
  // Disabling "beta" unloads it.
  EXPECT_TRUE(state.loaded_ids().empty());
  // A settings file of another shape reads as nothing enabled and stays as it is.
  root.write_file("plugin-settings.json", "[\"beta\"]");
  // Entry 2 is "beta": a settings file that is not an object of flags reads as all off and is not
  // rewritten.
  EXPECT_FALSE(plugin_files::list_plugins(root.path(), {})[2].enabled);
  EXPECT_EQ(test::read_all(root.path() / "plugin-settings.json"), "[\"beta\"]");
}

// A damaged flags file is never replaced without a copy: the writer's other
// entries are kept aside, the writer hears where, and the new flag is saved.
TEST(PluginCatalogue, ADamagedSettingsFileIsCopiedAsideAndToldBeforeItIsReplaced) {
  test::TempDir root;
  // Cut off mid-value, so the file no longer parses as JSON.
  const std::string damaged = "{\"enabled\": {\"alpha\": true, \"beta\": true, \"gamma\": tru";
  root.write_file("plugin-settings.json", damaged);
  const fs::path file = root.path() / "plugin-settings.json";
  const auto told_about_file = [&] {
    std::vector<stored_file::StoredFileNotice> told;
    // take() drains the shared notice queue; only notices about this file's path are kept.
    for (auto& notice : stored_file::notices().take()) {
      if (notice.path == file.string()) told.push_back(std::move(notice));
    }
    return told;
  };
  // Drains notices left by earlier tests so that the count below is this test's own.
  stored_file::notices().take();
  PluginHostState state(quick_limits());
  commands::set_plugin_enabled_in(root.path(), "delta", false, state);
  const std::vector<stored_file::StoredFileNotice> told = told_about_file();
  ASSERT_EQ(told.size(), 1u);
  // The notice names the file by its key "plugin_settings" and carries the path of a verbatim copy
  // of the damaged text.
  EXPECT_EQ(told[0].file, "plugin_settings");
  ASSERT_TRUE(told[0].copy.has_value());
  EXPECT_EQ(test::read_all(*told[0].copy), damaged);
  // The entries in the damaged file are not carried over; only the new "delta" flag is saved.
  EXPECT_EQ(test::read_all(file), "{\n  \"enabled\": {\n    \"delta\": false\n  }\n}");
  // The save goes through a temporary sibling file, which does not remain afterwards.
  EXPECT_FALSE(fs::exists(root.path() / "plugin-settings.json.kestrane-tmp"));

  // A file that is no file at all is told of as well, and no save goes over it.
  fs::remove(file);
  fs::create_directory(file);
  // A directory where the file should be makes the save fail with the system error text, and
  // nothing is written over it.
  EXPECT_EQ(test::error_of([&] { commands::set_plugin_enabled_in(root.path(), "delta", true, state); }),
            "IO error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(file));
  // The unreadable path is still reported, once.
  EXPECT_EQ(told_about_file().size(), 1u);
}

TEST(PluginCatalogue, ShippedPluginsAreInstalledAndRefreshedByVersion) {
  test::TempDir resources;
  test::TempDir data;
  resources.write_file("bundled-plugins/canvas/manifest.toml", meta("canvas", "Canvas"));
  resources.write_file("bundled-plugins/canvas/index.js", "// canvas");
  // Files under node_modules in a shipped folder are not copied (checked below).
  resources.write_file("bundled-plugins/canvas/node_modules/x.js", "x");
  resources.write_file("bundled-plugins/kanban/manifest.toml",
                       "[plugin]\nid = \"kanban\"\nname = \"Kanban\"\nversion = \"0.3.1\"\n");
  resources.write_file("bundled-plugins/kanban/index.js", "// kanban");
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  // The version file records id=version for each shipped plug-in, joined by "|".
  EXPECT_EQ(test::read_all(data.path() / "plugins/.bundled-version"), "canvas=1.0.0|kanban=0.3.1");
  EXPECT_TRUE(fs::exists(data.path() / "plugins/kanban/index.js"));
  // The shipped folder's node_modules is skipped.
  EXPECT_FALSE(fs::exists(data.path() / "plugins/canvas/node_modules"));
  // A user's change survives while the versions agree, and a matching
  // fingerprint copies nothing.
  data.write_file("plugins/canvas/index.js", "// mine");
  fs::remove_all(data.path() / "plugins/kanban");
  // With the version file matching, nothing is copied: the user's edit stays, and the deleted
  // kanban folder is not restored.
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  EXPECT_EQ(test::read_all(data.path() / "plugins/canvas/index.js"), "// mine");
  EXPECT_FALSE(fs::exists(data.path() / "plugins/kanban"));
  // A new shipped version replaces the shipped files and keeps the user's own.
  resources.write_file("bundled-plugins/canvas/manifest.toml",
                       "[plugin]\nid = \"canvas\"\nname = \"Canvas\"\nversion = \"1.1.0\"\n");
  data.write_file("plugins/canvas/notes.md", "mine");
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  // The refresh overwrites shipped files and restores the deleted kanban, while the user's extra
  // notes.md is kept.
  EXPECT_EQ(test::read_all(data.path() / "plugins/canvas/index.js"), "// canvas");
  EXPECT_TRUE(fs::exists(data.path() / "plugins/canvas/notes.md"));
  EXPECT_TRUE(fs::exists(data.path() / "plugins/kanban/index.js"));
  EXPECT_EQ(test::read_all(data.path() / "plugins/.bundled-version"), "canvas=1.1.0|kanban=0.3.1");
}

TEST(PluginCatalogue, AShippedPluginWhoseManifestWasDeletedIsRepaired) {
  test::TempDir resources;
  test::TempDir data;
  resources.write_file("bundled-plugins/canvas/manifest.toml", meta("canvas", "Canvas"));
  resources.write_file("bundled-plugins/canvas/index.js", "// canvas");
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  data.write_file("plugins/canvas/index.js", "// mine");
  fs::remove(data.path() / "plugins/canvas/manifest.toml");
  // A folder without a manifest is left out of the list.
  ASSERT_TRUE(plugin_files::list_plugins(data.path(), {}).empty());
  // The version file still matches; the next start brings the manifest back
  // and leaves the writer's script as it is.
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  const auto list = plugin_files::list_plugins(data.path(), {});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "canvas");
  EXPECT_EQ(test::read_all(data.path() / "plugins/canvas/index.js"), "// mine");
  // Both files gone: both come back.
  fs::remove(data.path() / "plugins/canvas/manifest.toml");
  fs::remove(data.path() / "plugins/canvas/index.js");
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  // With both files gone, both shipped files are copied back.
  EXPECT_EQ(test::read_all(data.path() / "plugins/canvas/index.js"), "// canvas");
  EXPECT_TRUE(fs::exists(data.path() / "plugins/canvas/manifest.toml"));
}

// A refresh that a full disk cuts short (here a file larger than the process
// may write) leaves each installed file whole, and the version it names
// unrecorded, so the next listing finishes it.
TEST(PluginCatalogue, ARefreshCutShortIsFinishedByTheNextListing) {
  test::TempDir resources;
  test::TempDir data;
  resources.write_file("bundled-plugins/canvas/manifest.toml", meta("canvas", "Canvas"));
  resources.write_file("bundled-plugins/canvas/index.js", "// old canvas");
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  // About 64 KiB, far over the 4096-byte file-size limit set in the child.
  const std::string script = "// new canvas\n" + std::string(64 * 1024, ' ');
  resources.write_file("bundled-plugins/canvas/manifest.toml",
                       "[plugin]\nid = \"canvas\"\nname = \"Canvas\"\nversion = \"2.0.0\"\n");
  resources.write_file("bundled-plugins/canvas/index.js", script);

  // Forking confines the file-size limit and the failed refresh to the child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the parent's exit handlers and test teardown, which the child must not run.
    plugin_files::install_builtin_plugins(data.path(), resources.path());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must end through _exit, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  const fs::path installed = data.path() / "plugins/canvas";
  // The first 20 characters cover the whole old script, so an exact match means the old file was
  // left whole.
  EXPECT_EQ(test::read_all(installed / "index.js").substr(0, 20), "// old canvas");
  // The manifest still says 1.0.0, so the interrupted refresh replaced neither file.
  EXPECT_EQ(plugin_files::list_plugins(data.path(), {}).at(0).version, "1.0.0");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(installed)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // No partly written or temporary file is left in the plug-in folder.
  EXPECT_EQ(names, (std::vector<std::string>{"index.js", "manifest.toml"}));

  // The next run completes the refresh: the full script, version 2.0.0 and the updated version
  // file.
  plugin_files::install_builtin_plugins(data.path(), resources.path());
  EXPECT_EQ(test::read_all(installed / "index.js").size(), script.size());
  EXPECT_EQ(plugin_files::list_plugins(data.path(), {}).at(0).version, "2.0.0");
  EXPECT_EQ(test::read_all(data.path() / "plugins/.bundled-version"), "canvas=2.0.0");
}

// ---------------------------------------------------------------------------
// The shipped plug-ins: installed from the program's resources, each command
// works on a document.

TEST(ShippedPlugins, InstallLoadAndRunOnADocument) {
  // The shipped resources are found relative to the test fixtures folder.
  const fs::path resources = fs::path(KESTRANE_TEST_FIXTURES) / ".." / ".." / "resources";
  test::TempDir data;
  plugin_files::install_builtin_plugins(data.path(), resources);
  const auto list = plugin_files::list_plugins(data.path(), {});
  ASSERT_EQ(list.size(), 3u);
  for (const auto& plugin : list) EXPECT_TRUE(plugin.builtin) << plugin.id;
  EXPECT_EQ(test::read_all(data.path() / "plugins/.bundled-version"), "canvas=1.0.0|kanban=1.0.0|mindmap=1.0.0");

  PluginHostState state(quick_limits());
  for (const std::string_view id : plugin_files::builtin_plugin_ids) {
    // Each shipped plug-in must load without throwing.
    commands::load_plugin_from(data.path(), std::string(id), state);
  }
  struct Case {
    const char* plugin;
    const char* command;
    std::string text;
    std::uint64_t from, to;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"kanban", "kanban-make-tasks", "intro\nbuy milk\n* call Ann\n- [x] done\nend", 6, 35,
       "intro\n- [ ] buy milk\n- [ ] call Ann\n- [x] done\nend"},
      {"kanban", "kanban-make-tasks", "one\ntwo", 5, 5, "one\n- [ ] two"},
      {"mindmap", "mindmap-outline", "# Book\n## One\n```\n# not\n```\n### Deep\n", 0, 0,
       "- Book\n  - One\n    - Deep\n# Book\n## One\n```\n# not\n```\n### Deep\n"},
      {"canvas", "canvas-split-cards", "first card\n\n\nsecond card\n", 0, 24, "first card\n\n---\n\nsecond card\n"},
  };
  for (const Case& item : cases) {
    state.set_document_state({item.text, item.from, item.to, 0});
    const auto replacements = state.invoke(item.plugin, item.command);
    ASSERT_EQ(replacements.size(), 1u) << item.command;
    const auto& r = replacements[0];
    // Splices the single replacement into the original text, as an editor would apply it.
    const std::string applied = item.text.substr(0, r.from) + r.text + item.text.substr(r.to);
    EXPECT_EQ(applied, item.expected) << item.command;
  }
}

// ---------------------------------------------------------------------------
// Scaffolding.

TEST(PluginScaffold, IdsNamesAndTheStarterLoads) {
  test::TempDir root;
  for (const std::string bad : {"My-Plugin", "my_plugin", "-start", "", "émoji", "../x"}) {
    // Upper case, underscores, a leading hyphen, empty ids, non-ASCII letters and paths all fail
    // the id pattern.
    EXPECT_EQ(test::error_of([&] { plugin_files::scaffold_plugin(root.path(), bad, std::nullopt); }),
              "Invalid input: Plugin ID must match [a-z0-9][a-z0-9-]*, got '" + bad + "'");
  }
  // No refused id creates the plug-ins folder.
  EXPECT_FALSE(fs::exists(root.path() / "plugins"));
  // A leftover "notes.tmp" folder does not block scaffolding and is gone afterwards.
  root.write_file("plugins/notes.tmp/stray.txt", "stray");
  // The name keeps its spaces, quotes and backslash exactly, as the listing below shows.
  const fs::path made = plugin_files::scaffold_plugin(root.path(), "notes", std::string(" My \"quoted\" \\ name "));
  EXPECT_EQ(made, root.path() / "plugins/notes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(made)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"index.js", "manifest.toml"}));
  EXPECT_FALSE(fs::exists(root.path() / "plugins/notes.tmp"));
  // An existing plug-in folder is never overwritten.
  EXPECT_EQ(test::error_of([&] { plugin_files::scaffold_plugin(root.path(), "notes", std::nullopt); }),
            "Invalid input: Plugin directory already exists: " + made.string());
  // A blank name falls back to the id, as the listing shows.
  plugin_files::scaffold_plugin(root.path(), "9lives", std::string("   "));

  // The starter is listed under its name and loads at once with its command.
  const auto list = plugin_files::list_plugins(root.path(), {});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, " My \"quoted\" \\ name ");
  EXPECT_EQ(list[1].name, "9lives");
  PluginHostState state(quick_limits());
  commands::load_plugin_from(root.path(), "notes", state);
  ASSERT_EQ(state.commands().size(), 1u);
  // The starter command loads and runs, and proposes no replacements.
  EXPECT_TRUE(state.invoke("notes", state.commands()[0].command_id).empty());
}

}  // namespace
}  // namespace kestrane
