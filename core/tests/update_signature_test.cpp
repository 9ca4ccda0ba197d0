/*
 * Tests release verification against keys and signatures made by the real minisign tool. The
 * configured public key is read from its Base64 file, verify_minisign accepts both signature forms
 * and names the reason for each refusal, replace_program_file swaps the program in place while
 * keeping its mode, and download_and_install refuses a version that is not newer before touching
 * the network. MinisignKeys runs minisign as child processes inside a temporary folder that must
 * outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <string>

#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"
#include "lib/update/minisign.hpp"
#include "lib/update/program_file.hpp"
#include "lib/update/updater.hpp"

namespace kestrane::update {
namespace {

using test::read_all;
using test::run_child;
using test::TempDir;

// Views the string's bytes without copying, so the string must outlive the span.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A throwaway minisign key pair made by Debian's minisign, and signatures of
// files made with it: the same tool that signs real releases.
class MinisignKeys {
 public:
  // The key pair is generated at construction, so pub() and sec() name existing files from then
  // on.
  explicit MinisignKeys(const TempDir& dir, const std::string& name) : dir_(dir), name_(name) {
    minisign({"-G", "-W", "-p", pub(), "-s", sec()});
  }
  std::string pub() const { return (dir_.path() / (name_ + ".pub")).string(); }
  std::string sec() const { return (dir_.path() / (name_ + ".key")).string(); }
  /// The public-key file, in base64, as the configuration holds it.
  std::string configured() const {
    const auto out = run_child({"base64", "-w0", pub()});
    return out.out;
  }
  /// The ".minisig" text of `file`; `legacy` signs the raw bytes ("Ed").
  std::string sign(const std::string& file, bool legacy) const {
    // Each form gets its own file, such as kestrane.legacy.minisig beside kestrane.minisig, so
    // both can be read back; the Base64 test rebuilds the same names.
    const std::string sig = file + (legacy ? ".legacy" : "") + ".minisig";
    std::vector<std::string> args{"-S", "-s", sec(), "-m", file, "-x", sig, "-t", "release 0.3.0"};
    if (legacy) args.push_back("-l");
    minisign(args);
    return read_all(sig);
  }

 private:
  static void minisign(std::vector<std::string> args) {
    args.insert(args.begin(), "minisign");
    const auto result = run_child(args);
    ASSERT_EQ(result.exit_code, 0) << "minisign (Debian package minisign, scripts/setup) failed: " << result.err;
  }
  // Held by reference: the fixture declares dir before keys, so the folder is made first and
  // removed last.
  const TempDir& dir_;
  std::string name_;
};

class UpdateSignature : public ::testing::Test {
 protected:
  TempDir dir{"kestrane-minisign"};
  MinisignKeys keys{dir, "release"};
  std::string content = std::string(100'000, 'k') + "the new program";
  std::string file = dir.write_file("kestrane", content).string();
  // Dereferenced without a check: the key minisign has just written is expected to parse.
  MinisignKey key = *parse_public_key(keys.configured());
};

TEST_F(UpdateSignature, ReadsTheConfiguredKeyFileAndItsKeyLine) {
  const std::string pub = read_all(keys.pub());
  // The configured key is the Base64 of the whole public-key file (its length follows the key id's digits).
  ASSERT_FALSE(keys.configured().empty());
  // Passes only the key line that follows the first comment line, showing that parse_public_key
  // takes the bare line as well as the whole Base64 file and that both give the same key.
  const auto from_line = parse_public_key(pub.substr(pub.find('\n') + 1, 56));
  ASSERT_TRUE(from_line);
  EXPECT_EQ(from_line->key, key.key);
  // minisign names the key id in hex without leading zeros.
  std::string id = key_id_text(key.key_id);
  // Strips leading zeros but keeps the last character: 00ab becomes ab, and 0000 becomes 0,
  // because find_first_not_of returns npos and the cap of size minus one is 3.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_NE(pub.find("minisign public key " + id + "\n"), std::string::npos) << pub;
  EXPECT_FALSE(parse_public_key("not a key"));
  EXPECT_FALSE(parse_public_key(""));
}

TEST_F(UpdateSignature, AcceptsBothFormsOfAGoodSignatureAsTextOrBase64) {
  for (bool legacy : {false, true}) {
    const std::string sig = keys.sign(file, legacy);
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU");  // "Ed" and "ED"
    EXPECT_EQ(verify_minisign(bytes_of(content), sig, key), std::nullopt) << legacy;
    const std::string base64 = run_child({"base64", "-w0", file + (legacy ? ".legacy" : "") + ".minisig"}).out;
    EXPECT_EQ(verify_minisign(bytes_of(content), base64, key), std::nullopt) << legacy;
  }
}

TEST_F(UpdateSignature, RefusesWhatTheKeyDidNotSign) {
  TempDir other_dir{"kestrane-minisign-other"};
  MinisignKeys other{other_dir, "other"};
  const std::string good = keys.sign(file, false);
  std::string tampered = content;
  // Flipping the low bit changes one byte but not the length, so only the signature check can
  // catch it.
  tampered[5000] ^= 1;
  std::string forged_comment = good;
  // The replacement has the same 13 characters, so the file keeps its shape and only the signature
  // over the trusted comment can detect the change.
  forged_comment.replace(forged_comment.find("release 0.3.0"), 13, "release 9.9.9");

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string expected;
  };
  const Case cases[] = {
      {"tampered file", tampered, good, "does not match the downloaded file"},
      {"truncated file", content.substr(0, content.size() - 1), good, "does not match the downloaded file"},
      {"empty file", "", good, "does not match the downloaded file"},
      {"legacy form, tampered", tampered, keys.sign(file, true), "does not match the downloaded file"},
      {"another key", content, other.sign(file, false),
       "signed with another key (key id " + key_id_text(parse_public_key(other.configured())->key_id) + ", expected " +
           key_id_text(key.key_id) + ")"},
      {"tampered trusted comment", content, forged_comment, "trusted comment does not match"},
      {"no signature", content, "", "not a minisign signature"},
      {"garbage", content, "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    // A returned message means refusal, and nullopt means the data verified.
    const auto refused = verify_minisign(bytes_of(c.data), c.signature, key);
    ASSERT_TRUE(refused) << c.name;
    EXPECT_NE(refused->find(c.expected), std::string::npos) << c.name << ": " << *refused;
  }
}

TEST(ProgramFile, ReplacesTheFileWholeKeepingItsPermissions) {
  TempDir dir{"kestrane-program-file"};
  const auto path = dir.write_file("bin/kestrane", "old program").string();
  ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
  // Success is nullopt; the mode set just before must survive the replacement.
  ASSERT_EQ(replace_program_file(path, bytes_of("new program")), std::nullopt);
  EXPECT_EQ(read_all(path), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // Nothing of the work is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "bin"), {}), 1);

  // A directory is refused before anything is written.
  const auto refused = replace_program_file((dir.path() / "bin").string(), bytes_of("x"));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("is not a regular file"), std::string::npos) << *refused;
  const auto missing = replace_program_file((dir.path() / "gone/kestrane").string(), bytes_of("x"));
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("cannot find its program file"), std::string::npos) << *missing;
  // program_file_replaceable makes the same check without writing and returns the identical
  // message, as the comparison with refused shows.
  EXPECT_EQ(program_file_replaceable(path), std::nullopt);
  EXPECT_EQ(program_file_replaceable((dir.path() / "bin").string()), refused);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "bin"), {}), 1);
}

TEST(DownloadAndInstall, RefusesAnOlderOrEqualVersionBeforeDownloadingAnything) {
  TempDir dir{"kestrane-downgrade"};
  const auto path = dir.write_file("kestrane", "running program").string();
  UpdaterSettings settings;
  settings.current_version = "0.2.10";
  // 0.2.10-rc.1 is a pre-release of the running version, so it ranks lower and is refused too.
  for (const char* offered : {"0.2.9", "0.2.10", "0.2.10-rc.1"}) {
    ReleaseManifest release;
    release.version = offered;
    release.semver = *parse_semver(offered);
    // A loopback address on port 1 would fail if fetched, but the refusal must come first.
    release.url = "https://127.0.0.1:1/never-fetched";
    int events = 0;
    InstallProgress progress{[&](std::uint64_t) { ++events; }, [&](std::uint64_t) { ++events; }, [&] { ++events; }};
    const auto refused = download_and_install(settings, release, path, progress);
    ASSERT_TRUE(refused) << offered;
    EXPECT_EQ(refused->message, std::string("Version ") + offered + " is not newer than the running version 0.2.10");
    // No progress callback ran and the file is untouched, so the refusal happened before any
    // download.
    EXPECT_EQ(events, 0);
    EXPECT_EQ(read_all(path), "running program");
  }
}

}  // namespace
}  // namespace kestrane::update
