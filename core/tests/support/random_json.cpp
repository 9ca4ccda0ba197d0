/*
 * Generates random JSON that mostly follows a schema description and sometimes strays from it.
 * shaped() walks a type expression by its "kind", described() builds records and tagged or
 * untagged variants found through schema_, add_fields() fills their members, and noise() makes
 * arbitrary values; primitive() and text() draw from fixed pools of edge values. Every choice
 * comes from engine_ through chance() and pick(), and depth grows with nesting so deep values
 * shrink.
 */
#include "support/random_json.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "lib/wire/wire_text.hpp"

namespace kestrane::test {

using wire::Json;

Json RandomJson::shaped(const Json& expr, int depth) {
  // 6% of the time the expression is ignored altogether.
  if (chance(0.06)) return noise(depth);
  const std::string& kind = expr.at("kind").get_ref<const std::string&>();
  if (kind == "nullable") return chance(0.25) ? Json(nullptr) : shaped(expr.at("inner"), depth);
  if (kind == "primitive") return primitive(expr.at("name").get_ref<const std::string&>());
  if (kind == "list") {
    Json out = Json::array();
    // pick(1) always gives 0, so lists past depth 6 are empty, which ends the recursion; shallower
    // lists hold 0 to 4 items.
    const std::size_t n = pick(depth > 6 ? 1 : 5);
    for (std::size_t i = 0; i < n; ++i) out.push_back(shaped(expr.at("items"), depth + 1));
    return out;
  }
  if (kind == "map") {
    Json out = Json::object();
    const std::size_t n = pick(4);
    for (std::size_t i = 0; i < n; ++i) wire::append_member(out, text(), shaped(expr.at("values"), depth + 1));
    return out;
  }
  if (kind == "tuple") {
    Json out = Json::array();
    for (const Json& item : expr.at("items")) out.push_back(shaped(item, depth + 1));
    // One time in ten the tuple gets one element too many.
    if (chance(0.1)) out.push_back(noise(depth + 1));
    return out;
  }
  // A reference is resolved by path in schema_ and built at the same depth.
  if (kind == "ref") return described(*schema_.find(expr.at("path").get_ref<const std::string&>()), depth);
  return noise(depth);
}

Json RandomJson::noise(int depth) {
  // Past depth 4 only cases 0 to 4 can be drawn, so no arrays or objects appear and noise stops
  // nesting.
  switch (pick(depth > 4 ? 5 : 7)) {
    case 0:
      return nullptr;
    case 1:
      return chance(0.5);
    case 2:
      return primitive("int64");
    case 3:
      return primitive("float64");
    case 4:
      return text();
    case 5: {
      Json out = Json::array();
      for (std::size_t n = pick(4); n > 0; --n) out.push_back(noise(depth + 1));
      return out;
    }
    default: {
      Json out = Json::object();
      for (std::size_t n = pick(4); n > 0; --n) wire::append_member(out, text(), noise(depth + 1));
      return out;
    }
  }
}

Json RandomJson::described(const Json& record, int depth) {
  if (record.at("kind") == "record") {
    Json out = Json::object();
    add_fields(out, record.at("fields"), depth);
    return out;
  }
  const Json& variants = record.at("variants");
  const Json& variant = variants.at(pick(variants.size()));
  // An untagged variant is just its wire name, or random text one time in ten.
  if (record.at("tag").is_null()) return chance(0.9) ? Json(variant.at("wire_name")) : Json(text());
  Json out = Json::object();
  // The tag member is left out 5% of the time and holds noise instead of the wire name one time in
  // ten.
  if (!chance(0.05)) {
    const std::string tag = record.at("tag");
    wire::append_member(out, tag, chance(0.9) ? variant.at("wire_name") : noise(depth + 1));
  }
  add_fields(out, variant.at("fields"), depth);
  return out;
}

void RandomJson::add_fields(Json& out, const Json& fields, int depth) {
  for (const Json& field : fields) {
    // Each field is dropped 8% of the time.
    if (chance(0.08)) continue;
    Json value = shaped(field.at("type"), depth + 1);
    // A flattened field that came out as an object is merged member by member into the parent.
    if (field.at("flatten").get<bool>() && value.is_object()) {
      for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) wire::append_member(out, key, member);
      continue;
    }
    wire::append_member(out, field.at("wire_name").get<std::string>(), std::move(value));
    // 3% of the time the same key is added again with noise.
    if (chance(0.03)) wire::append_member(out, field.at("wire_name").get<std::string>(), noise(depth + 1));
  }
  // One object in ten gets an extra member under a random key.
  if (chance(0.1)) wire::append_member(out, text(), noise(depth + 1));
}

Json RandomJson::primitive(const std::string& name) {
  if (name == "bool") return chance(0.5);
  if (name == "string") return text();
  // Integers at and just past the limits of common widths, then floats including negative zero, a
  // huge and a tiny value.
  static const std::vector<Json> numbers = {0,
                                            1,
                                            -1,
                                            7,
                                            255,
                                            256,
                                            65535,
                                            65536,
                                            4294967295LL,
                                            4294967296LL,
                                            std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::uint64_t>::max(),
                                            1.5,
                                            -0.0,
                                            1e300,
                                            -2.5e-7};
  return numbers[pick(numbers.size())];
}

std::string RandomJson::text() {
  static const std::vector<std::string> texts = {"",       "a",         "project", "bundled", "talk",  "s3",
                                                 "medium", "päth/ü.md", "🙂",    "\t\n",    "a\"b\\"};
  // One time in ten a run of 0 to 299 'x's.
  if (chance(0.1)) return std::string(pick(300), 'x');
  return texts[pick(texts.size())];
}

bool RandomJson::chance(double p) { return std::bernoulli_distribution(p)(engine_); }

std::size_t RandomJson::pick(std::size_t n) {
  // n of 0 gives 0, since the range 0 to n−1 would wrap around.
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
}

}  // namespace kestrane::test
