#include "services/rope/rope_document.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "util/utf8.hpp"

namespace kestrane::rope_document {
namespace {

// Leaves hold up to kLeafMax bytes and are filled to kLeafFill when built or
// split, leaving room for typing; a leaf below kLeafMin, or a branch below
// kFanMin children, is merged with a neighbour.
constexpr std::size_t kLeafMax = 4096 - 128;  // with the node around it, about a page
constexpr std::size_t kLeafFill = 3584;
constexpr std::size_t kLeafMin = 1024;
constexpr std::size_t kFanMax = 16;
constexpr std::size_t kFanMin = 4;

// The text of a leaf, held inside its node, so that a leaf is one
// allocation and an edit never reallocates.
class LeafText {
 public:
  operator std::string_view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return data_[i]; }

  // An empty view may carry no pointer at all, which the copies must not see.
  void assign(std::string_view text) {
    size_ = 0;
    append(text);
  }
  void append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += static_cast<std::uint32_t>(text.size());
  }
  void insert(std::size_t at, std::string_view text) {
    if (text.empty()) return;
    std::memmove(data_ + at + text.size(), data_ + at, size_ - at);
    std::memcpy(data_ + at, text.data(), text.size());
    size_ += static_cast<std::uint32_t>(text.size());
  }
  // Appends `text` if it is whole, well-formed UTF-8, measuring it on the way.
  bool append_utf8(std::string_view text, TextMetrics& metrics) {
    if (!copy_if_utf8(text, data_ + size_, metrics)) return false;
    size_ += static_cast<std::uint32_t>(text.size());
    return true;
  }
  void erase(std::size_t at, std::size_t count) {
    std::memmove(data_ + at, data_ + at + count, size_ - at - count);
    size_ -= static_cast<std::uint32_t>(count);
  }

 private:
  std::uint32_t size_ = 0;
  char data_[kLeafMax];  // left uninitialised past size_
};

// Where nodes live: blocks of 2 MiB, each a huge page where the system gives
// them, carved into node slots. A rope of 200 MB is some 57,000 nodes; taken
// from the heap one by one they faulted in their memory a page at a time
// (the heap hands a large document's memory back when it closes), which cost
// more than reading and checking the text. A block none of whose nodes is in
// use is kept for the next nodes (up to kMaxSpare), its pages marked free for
// the system to take back when memory is short (MADV_FREE); past that it goes
// back to the system.
class NodeBlocks {
 public:
  static NodeBlocks& shared() {
    static NodeBlocks* blocks = new NodeBlocks;  // never destroyed: nodes may outlive statics
    return *blocks;
  }

  NodeBlocks() { spare_.reserve(kMaxSpare); }

  void* take(std::size_t slot_size) {
    const std::lock_guard guard(lock_);
    if (partial_ == nullptr) {
      Block* block = spare_.empty() ? new_block(slot_size) : reuse(slot_size);
      if (block == nullptr) throw std::bad_alloc();
      link(block);
    }
    Block* block = partial_;
    void* slot = block->free;
    if (slot != nullptr) {
      std::memcpy(&block->free, slot, sizeof(void*));
    } else {
      slot = reinterpret_cast<char*>(block) + kHeader + block->carved * block->slot_size;
      ++block->carved;
    }
    ++block->live;
    if (block->free == nullptr && block->carved == block->capacity) unlink(block);
    return slot;
  }

  void give(void* slot) {
    const std::lock_guard guard(lock_);
    Block* block = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kBlockSize - 1));
    const bool was_full = !block->linked;
    std::memcpy(slot, &block->free, sizeof(void*));
    block->free = slot;
    --block->live;
    if (block->live == 0) {
      if (block->linked) unlink(block);
      if (spare_.size() < kMaxSpare) {
        // Kept for the next nodes, its memory free for the system to take
        // back under pressure: a document opened again fills the same pages
        // without their being faulted in and cleared anew.
        spare_.push_back(block);
#ifdef MADV_FREE
        if (spare_.size() > 1) ::madvise(block, kBlockSize, MADV_FREE);
#endif
      } else {
        ::munmap(block, kBlockSize);
      }
    } else if (was_full) {
      link(block);
    }
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;
  static constexpr std::size_t kHeader = 64;

  struct Block {
    Block* prev = nullptr;
    Block* next = nullptr;
    void* free = nullptr;  // slots given back, linked through their first bytes
    std::size_t carved = 0;
    std::size_t live = 0;
    std::size_t slot_size = 0;
    std::size_t capacity = 0;
    bool linked = false;
  };
  static_assert(sizeof(Block) <= kHeader);

  // Spare blocks are kept up to this many (512 MiB).
  static constexpr std::size_t kMaxSpare = 256;

  // A spare block made ready for nodes again: its header may have been
  // cleared by the system meanwhile.
  Block* reuse(std::size_t slot_size) {
    void* memory = spare_.back();
    spare_.pop_back();
    auto* block = new (memory) Block;
    block->slot_size = slot_size;
    block->capacity = (kBlockSize - kHeader) / slot_size;
    return block;
  }

  static Block* new_block(std::size_t slot_size) {
    // Twice the size, so an aligned block lies inside; the rest goes back.
    void* mapped = ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kBlockSize - 1) & ~(kBlockSize - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (aligned + kBlockSize < start + 2 * kBlockSize) {
      ::munmap(reinterpret_cast<void*>(aligned + kBlockSize), start + 2 * kBlockSize - aligned - kBlockSize);
    }
    void* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, kBlockSize, MADV_HUGEPAGE);  // best effort, as the rest
#ifdef MADV_POPULATE_WRITE
    ::madvise(memory, kBlockSize, MADV_POPULATE_WRITE);
#endif
    auto* block = new (memory) Block;
    block->slot_size = slot_size;
    block->capacity = (kBlockSize - kHeader) / slot_size;
    return block;
  }

  void link(Block* block) {
    block->prev = nullptr;
    block->next = partial_;
    if (partial_ != nullptr) partial_->prev = block;
    partial_ = block;
    block->linked = true;
  }

  void unlink(Block* block) {
    if (block->prev != nullptr) block->prev->next = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    if (partial_ == block) partial_ = block->next;
    block->prev = block->next = nullptr;
    block->linked = false;
  }

  std::mutex lock_;
  Block* partial_ = nullptr;   // blocks with a free slot
  std::vector<Block*> spare_;  // empty blocks kept for the next nodes
};

}  // namespace

struct Rope::Node {
  TextMetrics metrics;
  int height = 0;  // 0 for a leaf
  LeafText text;   // leaves only
  std::vector<std::unique_ptr<Node>> children;

  static void* operator new(std::size_t size) {
    return NodeBlocks::shared().take((size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1));
  }
  static void operator delete(void* node) { NodeBlocks::shared().give(node); }

  bool leaf() const { return height == 0; }
  void remeasure() {
    if (leaf()) {
      metrics = measure(text);
      return;
    }
    TextMetrics sum;
    for (const auto& child : children) sum = sum + child->metrics;
    metrics = sum;
  }
};

namespace {

using Node = Rope::Node;
using NodePtr = std::unique_ptr<Node>;
using Nodes = std::vector<NodePtr>;

// A node whose leaf buffer is not cleared first.
NodePtr new_node() { return std::make_unique_for_overwrite<Node>(); }

NodePtr make_leaf(std::string_view text) {
  NodePtr node = new_node();
  node->text.assign(text);
  node->remeasure();
  return node;
}

NodePtr make_branch(Nodes children) {
  NodePtr node = new_node();
  node->height = children.front()->height + 1;
  node->children = std::move(children);
  node->remeasure();
  return node;
}

bool underfull(const Node& node) { return node.leaf() ? node.text.size() < kLeafMin : node.children.size() < kFanMin; }

std::size_t char_boundary_at_or_before(std::string_view text, std::size_t pos) {
  while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// Leaves of about kLeafFill bytes each, cut between characters.
Nodes split_into_leaves(std::string_view text) {
  const std::size_t pieces = std::max<std::size_t>(1, (text.size() + kLeafFill - 1) / kLeafFill);
  Nodes leaves;
  leaves.reserve(pieces);
  std::size_t start = 0;
  for (std::size_t k = 1; k <= pieces; ++k) {
    const std::size_t end = k == pieces ? text.size() : char_boundary_at_or_before(text, text.size() * k / pieces);
    if (end <= start && k != pieces) continue;
    leaves.push_back(make_leaf(text.substr(start, end - start)));
    start = end;
  }
  return leaves;
}

// Nodes of one height gathered under branches of between kFanMax / 2 and
// kFanMax children each.
Nodes group(Nodes nodes) {
  const std::size_t groups = (nodes.size() + kFanMax - 1) / kFanMax;
  Nodes branches;
  branches.reserve(groups);
  std::size_t start = 0;
  for (std::size_t k = 1; k <= groups; ++k) {
    const std::size_t end = nodes.size() * k / groups;
    Nodes members(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(start)),
                  std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(end)));
    branches.push_back(make_branch(std::move(members)));
    start = end;
  }
  return branches;
}

// One root over nodes of one height.
NodePtr join_level(Nodes level) {
  while (level.size() > kFanMax) level = group(std::move(level));
  return level.size() == 1 ? std::move(level.front()) : make_branch(std::move(level));
}

void fix_underfull(Node& node);

// Two neighbours of one height as one node, or as several that are not underfull.
Nodes merge(NodePtr left, NodePtr right) {
  if (left->leaf()) {
    if (left->text.size() + right->text.size() <= kLeafMax) {
      left->text.append(right->text);
      left->remeasure();
      Nodes merged;
      merged.push_back(std::move(left));
      return merged;
    }
    std::string joined;
    joined.reserve(left->text.size() + right->text.size());
    joined.append(std::string_view(left->text)).append(std::string_view(right->text));
    return split_into_leaves(joined);
  }
  for (auto& child : right->children) left->children.push_back(std::move(child));
  fix_underfull(*left);
  if (left->children.size() <= kFanMax) {
    left->remeasure();
    Nodes merged;
    merged.push_back(std::move(left));
    return merged;
  }
  return group(std::move(left->children));
}

void fix_underfull(Node& node) {
  auto& children = node.children;
  while (children.size() > 1) {
    const auto found = std::find_if(children.begin(), children.end(), [](const NodePtr& c) { return underfull(*c); });
    if (found == children.end()) break;
    auto left = found + 1 == children.end() ? found - 1 : found;
    Nodes merged = merge(std::move(*left), std::move(*(left + 1)));
    left = children.erase(left, left + 2);
    children.insert(left, std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
  }
}

// Inserts into the subtree; returns the nodes that now follow `node` at its
// height when it had to split.
Nodes insert_into(Node& node, Chars at, std::string_view text) {
  if (node.leaf()) {
    const std::size_t byte = byte_of_char(node.text, at).value;
    if (node.text.size() + text.size() <= kLeafMax) {
      node.text.insert(byte, text);
      node.remeasure();
      return {};
    }
    const std::string_view held = node.text;
    std::string joined;
    joined.reserve(held.size() + text.size());
    joined.append(held.substr(0, byte)).append(text).append(held.substr(byte));
    Nodes pieces = split_into_leaves(joined);
    node.text.assign(pieces.front()->text);
    node.remeasure();
    pieces.erase(pieces.begin());
    return pieces;
  }
  auto& children = node.children;
  std::size_t index = 0;
  Chars offset;
  for (; index + 1 < children.size(); ++index) {
    const Chars length = children[index]->metrics.chars;
    if (at <= offset + length) break;
    offset += length;
  }
  Nodes extra = insert_into(*children[index], at - offset, text);
  if (!extra.empty()) {
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::make_move_iterator(extra.begin()),
                    std::make_move_iterator(extra.end()));
  }
  if (children.size() <= kFanMax) {
    node.remeasure();
    return {};
  }
  Nodes branches = group(std::move(children));
  node.children = std::move(branches.front()->children);
  node.remeasure();
  branches.erase(branches.begin());
  return branches;
}

void remove_from(Node& node, Chars from, Chars to) {
  if (node.leaf()) {
    const std::size_t first = byte_of_char(node.text, from).value;
    const std::size_t last = first + byte_of_char(std::string_view(node.text).substr(first), to - from).value;
    node.text.erase(first, last - first);
    node.remeasure();
    return;
  }
  // Children kept are moved forward in place; those wholly inside go.
  auto& children = node.children;
  std::size_t kept = 0;
  Chars start;
  for (std::size_t i = 0; i < children.size(); ++i) {
    NodePtr& child = children[i];
    const Chars end = start + child->metrics.chars;
    const bool outside = end <= from || start >= to;
    if (!outside && (from > start || end > to)) {
      remove_from(*child, std::max(from, start) - start, std::min(to, end) - start);
    }
    if (outside || from > start || end > to) {
      if (kept != i) children[kept] = std::move(child);
      ++kept;
    }
    start = end;
  }
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
  fix_underfull(node);
  node.remeasure();
}

void append_all(const Node& node, std::string& out) {
  if (node.leaf()) {
    out.append(std::string_view(node.text));
    return;
  }
  for (const auto& child : node.children) append_all(*child, out);
}

void append_range(const Node& node, Chars from, Chars to, std::string& out) {
  if (from == Chars(0) && to == node.metrics.chars) return append_all(node, out);
  if (node.leaf()) {
    const std::string_view text = node.text;
    const std::size_t first = byte_of_char(text, from).value;
    const std::size_t last = first + byte_of_char(text.substr(first), to - from).value;
    out.append(text.substr(first, last - first));
    return;
  }
  Chars start;
  for (const auto& child : node.children) {
    const Chars end = start + child->metrics.chars;
    if (end > from && start < to) append_range(*child, std::max(from, start) - start, std::min(to, end) - start, out);
    if (end >= to) break;
    start = end;
  }
}

bool char_is_lf(const Node& root, Chars pos) {
  if (pos >= root.metrics.chars) return false;
  const Node* node = &root;
  while (!node->leaf()) {
    for (const auto& child : node->children) {
      if (pos < child->metrics.chars) {
        node = child.get();
        break;
      }
      pos -= child->metrics.chars;
    }
  }
  return node->text[byte_of_char(node->text, pos).value] == '\n';
}

// Checks the shape below `node`; returns the depth of its leaves, or -1.
int check(const Node& node, bool root) {
  if (!root && underfull(node)) return -1;
  if (node.leaf()) {
    const TextMetrics expected = measure(node.text);
    const bool same = expected.bytes == node.metrics.bytes && expected.chars == node.metrics.chars &&
                      expected.breaks == node.metrics.breaks;
    return node.text.size() <= kLeafMax && same ? 0 : -1;
  }
  if (node.children.empty() || node.children.size() > kFanMax) return -1;
  TextMetrics sum;
  for (const auto& child : node.children) {
    if (check(*child, false) != node.height - 1) return -1;
    sum = sum + child->metrics;
  }
  return sum.chars == node.metrics.chars && sum.breaks == node.metrics.breaks ? node.height : -1;
}

}  // namespace

Rope::Rope() : root_(make_leaf(std::string_view())) {}
Rope::Rope(std::string_view text) : root_(join_level(split_into_leaves(text))) {}
Rope::Rope(std::unique_ptr<Node> root) : root_(std::move(root)) {}
Rope::~Rope() = default;
Rope::Rope(Rope&&) noexcept = default;
Rope& Rope::operator=(Rope&&) noexcept = default;

Bytes Rope::bytes() const { return root_->metrics.bytes; }
Chars Rope::chars() const { return root_->metrics.chars; }
Lines Rope::lines() const { return root_->metrics.breaks + Lines(1); }

Chars Rope::line_start(Lines line) const {
  if (line == Lines(0)) return Chars(0);
  // Down to the leaf where the break count before a position first reaches `line`.
  const Node* node = root_.get();
  TextMetrics before;
  while (!node->leaf()) {
    const Node* next = nullptr;
    for (const auto& child : node->children) {
      const TextMetrics with = before + child->metrics;
      if (with.breaks >= line) {
        next = child.get();
        break;
      }
      before = with;
    }
    if (next == nullptr) return chars();
    node = next;
  }
  const std::string_view text = node->text;
  bool after_cr = before.ends_with_cr;
  Lines breaks = before.breaks;
  Chars position = before.chars;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const bool is_break = starts_break(text, i, after_cr);
    after_cr = byte == '\r';
    ++position;
    if (is_break && ++breaks == line) {
      // The LF of a CR LF belongs to the break, wherever it is stored.
      if (byte == '\r' && (i + 1 < text.size() ? text[i + 1] == '\n' : char_is_lf(*root_, position))) ++position;
      return position;
    }
  }
  return position;
}

std::string Rope::slice(Chars from, Chars to) const {
  std::string out;
  if (from < to) append_range(*root_, from, to, out);
  return out;
}

std::string Rope::text() const {
  std::string out;
  out.reserve(bytes().value);
  append_all(*root_, out);
  return out;
}

void Rope::remove(Chars from, Chars to) {
  if (from >= to) return;
  if (from == Chars(0) && to >= chars()) {
    root_ = make_leaf(std::string_view());
    return;
  }
  remove_from(*root_, from, to);
  while (!root_->leaf() && root_->children.size() == 1) root_ = std::move(root_->children.front());
}

void Rope::insert(Chars at, std::string_view text) {
  if (text.empty()) return;
  Nodes extra = insert_into(*root_, at, text);
  if (extra.empty()) return;
  extra.insert(extra.begin(), std::move(root_));
  root_ = join_level(std::move(extra));
}

bool Rope::well_formed() const { return check(*root_, true) == root_->height; }

struct Rope::Builder::Leaves {
  Nodes done;
  NodePtr current = new_node();
  TextMetrics measured;  // of the current leaf's text, piece by piece

  void flush() {
    current->metrics = measured;
    measured = TextMetrics{};
    done.push_back(std::move(current));
    current = new_node();
  }
};

Rope::Builder::Builder() : leaves_(std::make_unique<Leaves>()) {}
Rope::Builder::~Builder() = default;

void Rope::Builder::append(std::string_view text) {
  while (!text.empty()) {
    LeafText& current = leaves_->current->text;
    const std::size_t room = kLeafFill - current.size();
    if (text.size() <= room) {
      current.append(text);
      leaves_->measured = leaves_->measured + measure(text);
      return;
    }
    const std::size_t cut = char_boundary_at_or_before(text, room);
    current.append(text.substr(0, cut));
    leaves_->measured = leaves_->measured + measure(text.substr(0, cut));
    leaves_->flush();
    text.remove_prefix(cut);
  }
}

std::size_t Rope::Builder::append_utf8(std::string_view bytes) {
  struct Done {
    ~Done() { copies_done(); }
  } done;
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    const std::string_view text = bytes.substr(taken);
    LeafText& current = leaves_->current->text;
    const std::size_t room = kLeafFill - current.size();
    const bool last = text.size() <= room;
    std::size_t piece = text.size();
    if (last) {
      // The last character may be cut short where `bytes` ends: it is checked
      // on its own below (a whole one is taken too).
      for (int back = 0; back < 3 && piece > 0 && continuation(text[piece - 1]); ++back) --piece;
      if (piece > 0 && static_cast<unsigned char>(text[piece - 1]) >= 0xC0) --piece;
    } else {
      piece = char_boundary_at_or_before(text, room);
      if (piece == 0 && current.size() > 0) {
        leaves_->flush();
        continue;
      }
      if (piece == 0) piece = room;  // no character starts in a whole leaf's room: not UTF-8, found below
    }
    TextMetrics metrics;
    if (!current.append_utf8(text.substr(0, piece), metrics)) {
      // Not UTF-8 somewhere in the piece: what comes before that is taken.
      const std::size_t valid = utf8::valid_prefix(text.substr(0, piece));
      append(text.substr(0, valid));
      return taken + valid;
    }
    leaves_->measured = leaves_->measured + metrics;
    taken += piece;
    if (last) {
      const std::string_view end = text.substr(piece);
      const std::size_t valid = utf8::valid_prefix(end);
      append(end.substr(0, valid));
      return taken + valid;
    }
    leaves_->flush();
  }
  return taken;
}

Rope Rope::Builder::finish() {
  Nodes& done = leaves_->done;
  if (leaves_->current->text.size() > 0 || done.empty()) leaves_->flush();
  if (done.size() > 1 && underfull(*done.back())) {
    NodePtr last = std::move(done.back());
    done.pop_back();
    NodePtr before = std::move(done.back());
    done.pop_back();
    for (NodePtr& piece : merge(std::move(before), std::move(last))) done.push_back(std::move(piece));
  }
  NodePtr root = join_level(std::move(done));
  return Rope(std::move(root));
}

}  // namespace kestrane::rope_document
