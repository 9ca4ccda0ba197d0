// The asset protocol against a writer who swaps a folder for a link to
// somewhere else while files are being served from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/asset_scope.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::Confinement;
using kestrane::shell::AssetScope;
using kestrane::test::read_all_at;
using Kind = kestrane::shell::AssetDecision::Kind;

constexpr std::string_view kMarker = "OUTSIDE-THE-SCOPE-7f3a";

struct RaceCount {
  long served_inside = 0;
  long served_outside = 0;
  long refused = 0;
  long swaps = 0;
};

// `scope/swap` is a real folder or a link to `outside`, exchanged atomically
// (RENAME_EXCHANGE) with `spare` as fast as a thread can, while the resolver
// serves `scope/swap/secret.txt` over and over. Runs until both states have
// been seen many times.
RaceCount race(const kestrane::test::TempDir& temp, Confinement how) {
  const fs::path swap = temp.path() / "scope" / "swap";
  const fs::path spare = temp.path() / "spare";
  const AssetScope scope({(temp.path() / "scope").string() + "/**"}, "");
  const std::string request = (swap / "secret.txt").string();

  std::atomic<bool> stop{false};
  RaceCount count;
  std::thread swapper([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) == 0) ++count.swaps;
    }
  });
  for (long i = 0; i < 1'000'000; ++i) {
    if (i >= 20'000 && count.served_inside >= 100 && count.refused >= 100) break;
    const auto decision = scope.rules().open(request, how);
    if (decision.kind != Kind::Allowed) {
      ++count.refused;
      continue;
    }
    const std::string content = read_all_at(decision.file.get());
    if (content.find(kMarker) != std::string::npos) {
      ++count.served_outside;
    } else {
      ++count.served_inside;
    }
  }
  stop = true;
  swapper.join();
  return count;
}

TEST(AssetRace, ASwappedInLinkNeverServesABitFromOutside) {
  for (const auto how : {Confinement::Kernel, Confinement::Descriptor}) {
    kestrane::test::TempDir temp;
    temp.write_file("scope/swap/secret.txt", "inside the scope");
    temp.write_file("outside/secret.txt", std::string(kMarker));
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "spare");

    const RaceCount count = race(temp, how);
    SCOPED_TRACE(how == Confinement::Kernel ? "kernel confinement" : "descriptor check");
    EXPECT_EQ(count.served_outside, 0);
    // Both states were really met, so the race was run.
    EXPECT_GT(count.swaps, 0);
    EXPECT_GE(count.served_inside, 100);
    EXPECT_GE(count.refused, 100);
  }
}

}  // namespace
