// Build step: turns the built page (app/dist) into the asset table compiled
// into the program. Each file becomes one brotli stream in a blob that the
// assembler includes whole (compiling megabytes as C++ arrays would be slow),
// and a small generated C++ index maps paths to their streams, content types
// and the script digests of the page's security policy.
//
// Usage: kestrane_embed_assets [--quality N] <dist-dir> <output-dir>
// Writes embedded_assets.br, embedded_assets_blob.S and embedded_assets_index.cpp.
// The brotli quality defaults to the best (11), which takes many times longer
// than 9 for streams about a tenth smaller.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/assets/asset_content_type.hpp"
#include "lib/assets/html_inline_scripts.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string path;
  fs::path source;
  std::string plain;
  std::string compressed;
  std::string content_type;
  std::vector<std::string> inline_script_digests;
  bool is_script = false;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

// Written beside the target and renamed, so an interrupted run leaves the
// previous outputs whole.
void write_file(const fs::path& file, std::string_view bytes) {
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, file);
}

std::string policy_digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_size)) + "'";
}

bool already_compressed(std::string_view content_type) {
  return content_type == "font/woff2" || content_type == "font/woff" || content_type == "image/png" ||
         content_type == "image/jpeg" || content_type == "image/gif" || content_type == "image/webp";
}

std::string compress(const Asset& asset, int best_quality) {
  // Streams that will not shrink get the cheapest quality the size bound
  // below is valid for.
  const int quality = already_compressed(asset.content_type) ? 2 : best_quality;
  const BrotliEncoderMode mode = asset.content_type.starts_with("text/") || asset.content_type == "image/svg+xml" ||
                                         asset.content_type == "application/json"
                                     ? BROTLI_MODE_TEXT
                                 : asset.content_type == "font/ttf" || asset.content_type == "font/otf"
                                     ? BROTLI_MODE_FONT
                                     : BROTLI_MODE_GENERIC;
  std::size_t size = BrotliEncoderMaxCompressedSize(asset.plain.size());
  if (size == 0) throw std::runtime_error(asset.path + " is too large to compress");
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode, asset.plain.size(),
                             reinterpret_cast<const std::uint8_t*>(asset.plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli could not compress " + asset.path);
  }
  out.resize(size);

  std::string check(asset.plain.size(), '\0');
  std::size_t check_size = check.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()), &check_size,
                              reinterpret_cast<std::uint8_t*>(check.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      check_size != asset.plain.size() || check != asset.plain) {
    throw std::runtime_error("the brotli stream of " + asset.path + " does not decode to the file");
  }
  return out;
}

void prepare(Asset& asset, int quality) {
  asset.plain = read_file(asset.source);
  asset.content_type = kestrane::assets::asset_content_type(asset.path, asset.plain);
  asset.is_script = asset.content_type == "text/javascript";
  if (asset.content_type == "text/html") {
    for (std::string_view script : kestrane::assets::html_inline_scripts(asset.plain)) {
      asset.inline_script_digests.push_back(policy_digest(script));
    }
  }
  asset.compressed = compress(asset, quality);
}

void prepare_all(std::vector<Asset>& assets, int quality) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  const auto work = [&] {
    for (std::size_t i = next++; i < assets.size() && !failed; i = next++) {
      try {
        prepare(assets[i], quality);
      } catch (...) {
        const std::lock_guard lock(failure_lock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  const unsigned count = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::jthread> workers;
  for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
  work();
  workers.clear();
  if (failure) std::rethrow_exception(failure);
}

std::vector<Asset> collect(const fs::path& dist) {
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // Dot-files are build bookkeeping, such as the page's source digest.
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with('.')) continue;
    Asset asset;
    asset.source = entry.path();
    asset.path = "/" + entry.path().lexically_relative(dist).generic_string();
    assets.push_back(std::move(asset));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  return assets;
}

// A C++ string literal holding `text` byte for byte.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  return out + "\"";
}

std::string digest_list(const std::vector<std::string>& digests) {
  std::string out;
  for (const std::string& digest : digests) out += "    " + cpp_literal(digest) + ",\n";
  return out;
}

std::string index_source(const std::vector<Asset>& assets, std::size_t blob_size) {
  std::ostringstream out;
  out << "// Generated by kestrane_embed_assets from the built page. Do not edit.\n"
         "#include \"lib/assets/embedded_asset_table.hpp\"\n\n"
         "extern \"C\" const unsigned char kestrane_embedded_asset_blob[];\n\n"
         "namespace kestrane::assets {\n\nnamespace {\n\n";

  std::vector<std::string> script_digests;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (assets[i].is_script) script_digests.push_back(policy_digest(assets[i].plain));
    if (assets[i].inline_script_digests.empty()) continue;
    out << "constexpr std::string_view kInlineScripts" << i << "[] = {\n"
        << digest_list(assets[i].inline_script_digests) << "};\n\n";
  }
  if (!script_digests.empty()) {
    out << "constexpr std::string_view kScriptDigests[] = {\n" << digest_list(script_digests) << "};\n\n";
  }

  out << "constexpr EmbeddedAsset kAssets[] = {\n";
  std::size_t offset = 0;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Asset& asset = assets[i];
    out << "    {" << cpp_literal(asset.path) << ", " << offset << ", " << asset.compressed.size() << ", "
        << asset.plain.size() << ", " << cpp_literal(asset.content_type) << ", ";
    if (asset.inline_script_digests.empty()) {
      out << "{}";
    } else {
      out << "kInlineScripts" << i;
    }
    out << "},\n";
    offset += asset.compressed.size();
  }
  out << "};\n\n"
         "const AssetTable kTable{\n"
         "    kAssets,\n"
      << (script_digests.empty() ? "    {},\n" : "    kScriptDigests,\n") << "    {kestrane_embedded_asset_blob, "
      << blob_size
      << "},\n"
         "};\n\n"
         "}  // namespace\n\n"
         "const AssetTable& embedded_asset_table() { return kTable; }\n\n"
         "}  // namespace kestrane::assets\n";
  return out.str();
}

std::string assembler_source(const fs::path& blob) {
  std::string quoted;
  for (const char c : blob.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "# Generated by kestrane_embed_assets. Do not edit.\n"
         "    .section .rodata.kestrane_assets,\"a\",@progbits\n"
         "    .balign 16\n"
         "    .globl kestrane_embedded_asset_blob\n"
         "    .hidden kestrane_embedded_asset_blob\n"
         "    .type kestrane_embedded_asset_blob, @object\n"
         "kestrane_embedded_asset_blob:\n"
         "    .incbin \"" +
         quoted +
         "\"\n"
         "    .byte 0\n"
         "    .size kestrane_embedded_asset_blob, . - kestrane_embedded_asset_blob\n"
         "    .section .note.GNU-stack,\"\",@progbits\n";
}

void run(const fs::path& dist, const fs::path& output, int quality) {
  std::error_code error;
  if (!fs::is_regular_file(dist / "index.html", error)) {
    throw std::runtime_error(
        dist.string() + " holds no built page (index.html is missing): run `npm run build` in app/, or scripts/build");
  }
  std::vector<Asset> assets = collect(dist);
  prepare_all(assets, quality);

  std::string blob;
  for (const Asset& asset : assets) blob += asset.compressed;

  fs::create_directories(output);
  const fs::path blob_file = fs::absolute(output / "embedded_assets.br");
  write_file(blob_file, blob);
  write_file(output / "embedded_assets_blob.S", assembler_source(blob_file));
  write_file(output / "embedded_assets_index.cpp", index_source(assets, blob.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  int quality = BROTLI_MAX_QUALITY;
  if (args.size() == 4 && args[0] == "--quality") {
    const std::string text(args[1]);
    quality = std::atoi(text.c_str());
    if (quality < 2 || quality > BROTLI_MAX_QUALITY) quality = -1;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2 || quality < 0) {
    std::fprintf(stderr, "usage: kestrane_embed_assets [--quality 2..11] <dist-dir> <output-dir>\n");
    return 2;
  }
  try {
    run(args[0], args[1], quality);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrane_embed_assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
