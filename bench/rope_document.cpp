// The rope on a 200 MB generated manuscript: opening it beside `wc -l`,
// 100,000 random edits beside the same edits on libstdc++'s crope and on a
// std::string, and random 50-line viewports. Prints medians and ratios.
//
//   build/kestrane_bench_rope [work-folder]

#include <ext/rope>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/no_windows.hpp"
#include "bench/timing.hpp"
#include "commands/rope_document.hpp"
#include "services/files/read_scope.hpp"
#include "services/rope/rope_document_state.hpp"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr std::size_t kManuscriptBytes = 200u * 1000 * 1000;
constexpr std::size_t kEdits = 100'000;
constexpr std::size_t kStringEdits = 1'000;  // a std::string moves ~100 MB per edit: sampled
constexpr std::size_t kViewports = 20'000;

// Paragraphs of prose with typographic quotes, accents, some CJK and CR LF
// endings now and then (a character that is not ASCII every 40 bytes or so),
// repeated with a varying chapter number; or, `mostly_ascii`, English prose
// with one such character a paragraph.
void write_manuscript(const fs::path& path, bool mostly_ascii = false) {
  if (fs::exists(path) && fs::file_size(path) >= kManuscriptBytes) return;
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  for (std::size_t chapter = 1; written < kManuscriptBytes; ++chapter) {
    std::string block = "## Chapter " + std::to_string(chapter) + "\n\n";
    if (mostly_ascii) {
      block +=
          "The rain had not stopped since morning; Mara counted the drops on the glass and wrote them down,\n"
          "one by one, in the margin of the letter she would never send \xE2\x80\x94 the ferry left at dawn.\n"
          "Nobody on the quay looked up when the lighthouse keeper waved his lantern twice.\n\n";
    } else {
      block +=
          "The rain had not stopped since morning; Mara counted the drops on the glass, \xE2\x80\x9Cone, "
          "two\xE2\x80\x9D,\n"
          "and wrote in the margin: caf\xC3\xA9, na\xC3\xAFve, \xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\x94 the ferry left at "
          "dawn.\r\n"
          "Nobody on the quay looked up when the lighthouse keeper waved his lantern twice.\n\n";
    }
    out << block;
    written += block.size();
  }
}

struct Edit {
  std::size_t at;
  std::size_t removed;
  std::string inserted;
};

// Typing and deleting of one to twenty characters at random places, with a
// multi-byte character or a line break now and then.
std::vector<Edit> random_edits(std::size_t count, std::size_t length) {
  std::mt19937_64 random(20261213);
  const char* pieces[] = {"a", "e", " ", "t", "\n", "\r\n", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80"};
  std::vector<Edit> edits;
  edits.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Edit edit{random() % length, 0, {}};
    if (random() % 2 == 0) {
      edit.removed = 1 + random() % 20;
    } else {
      for (std::size_t k = 1 + random() % 20; k > 0; --k) edit.inserted += pieces[random() % std::size(pieces)];
    }
    edits.push_back(std::move(edit));
  }
  return edits;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kestrane-bench-workspace";
  fs::create_directories(work);
  const fs::path book = work / "manuscript-200mb.md";
  write_manuscript(book);
  const std::string path = book.string();
  std::printf("rope documents: %s, %.0f MB\n", path.c_str(), static_cast<double>(fs::file_size(book)) / 1e6);

  rope_document::RopeDocumentState state;
  read_scope::ReadScope scope;
  bench::NoWindows app;
  bench::shell("cat '" + path + "' > /dev/null");  // warms the page cache
  // The first opening in a process also pays for the fresh memory it fills.
  bench::figure("rope_open 200 MB, first in the process",
                [&] { return bench::once_ms([&] { commands::rope_open(path, state, scope); }); });
  commands::rope_close(path, state);
  // Each opening beside wc -l in the same round, on this manuscript and on a
  // mostly ASCII one.
  const int rounds = bench::bench_rounds(9);
  bench::interleaved_row(
      "rope_open 200 MB, dense non-ASCII", rounds, [&] { commands::rope_open(path, state, scope); }, "wc -l",
      [&] { bench::shell("wc -l '" + path + "' > /dev/null"); }, [&] { commands::rope_close(path, state); });
  commands::rope_close(path, state);
  {
    const fs::path plain = work / "manuscript-200mb-ascii.md";
    write_manuscript(plain, true);
    const std::string plain_path = plain.string();
    bench::shell("cat '" + plain_path + "' > /dev/null");
    commands::rope_open(plain_path, state, scope);
    bench::interleaved_row(
        "rope_open 200 MB, mostly ASCII", rounds, [&] { commands::rope_open(plain_path, state, scope); }, "wc -l",
        [&] { bench::shell("wc -l '" + plain_path + "' > /dev/null"); },
        [&] { commands::rope_close(plain_path, state); });
    commands::rope_close(plain_path, state);
  }
  commands::rope_open(path, state, scope);
  if (std::getenv("BENCH_OPEN_ONLY") != nullptr) return 0;

  // The edits and the save work on a copy, so the generated manuscript stays as it is.
  const std::string edited = (work / "edited.md").string();
  fs::copy_file(book, edited, fs::copy_options::overwrite_existing);
  commands::rope_close(path, state);
  commands::rope_open(edited, state, scope);
  // Offsets well inside the text, as characters for the rope and as bytes for the others.
  const std::size_t length = state.line_to_char(edited, rope_document::Lines(SIZE_MAX)).value / 10 * 9;
  const std::vector<Edit> edits = random_edits(kEdits, length);
  bench::QuietWatch watch;
  watch.start();
  const double ours = bench::once_ms([&] {
    for (const Edit& edit : edits) {
      commands::rope_apply_edit(edited, edit.at, edit.at + edit.removed, edit.inserted, state);
    }
  });

  std::string text;
  {
    std::ifstream in(book, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  __gnu_cxx::crope crope(text.data(), text.size());
  const double theirs = bench::once_ms([&] {
    for (const Edit& edit : edits) {
      if (edit.removed > 0) crope.erase(edit.at, edit.removed);
      if (!edit.inserted.empty()) crope.insert(edit.at, edit.inserted.data(), edit.inserted.size());
    }
  });
  const double plain = bench::once_ms([&] {
    for (std::size_t i = 0; i < kStringEdits; ++i) {
      const Edit& edit = edits[i];
      if (edit.removed > 0) text.erase(edit.at, edit.removed);
      if (!edit.inserted.empty()) text.insert(edit.at, edit.inserted);
    }
  });
  watch.stop();
  bench::row("100,000 edits", ours, "crope, same edits", theirs, watch.result());
  const double per_string_edit = plain / kStringEdits;
  bench::row("100,000 edits", ours, "std::string (from 1,000)", per_string_edit * kEdits, watch.result());
  std::printf("%-40s %10.3f us   %-28s %10.3f us\n", "  per edit", ours * 1000 / kEdits, "std::string per edit",
              per_string_edit * 1000);

  std::mt19937_64 random(7);
  const std::size_t lines = state.get_lines(edited, rope_document::Lines(0), rope_document::Lines(0)).total_lines;
  std::size_t returned = 0;
  const double viewports = bench::once_ms([&] {
    for (std::size_t i = 0; i < kViewports; ++i) {
      const std::size_t start = random() % lines;
      returned += commands::rope_get_lines(edited, start, start + 50, state).text.size();
    }
  });
  std::printf("%-40s %10.3f us   (%zu viewports, %.1f KB each)\n", "rope_get_lines, 50 lines",
              viewports * 1000 / kViewports, kViewports, static_cast<double>(returned) / kViewports / 1000);

  const std::string copy = (work / "copy.md").string();
  bench::interleaved_row(
      "rope_save 200 MB", 3, [&] { commands::rope_save({"main"}, edited, state, scope, app); }, "cp + sync",
      [&] { bench::shell("cp '" + path + "' '" + copy + "' && sync '" + copy + "'"); });
  fs::remove(copy);
  fs::remove(edited);
  commands::rope_close(edited, state);
  return 0;
}
