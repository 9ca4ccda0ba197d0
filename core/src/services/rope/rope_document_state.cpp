/*
 * Keeps open rope documents in a map under one lock, each behind a shared pointer with a lock of
 * its own. Per-document calls copy the pointer out under the map lock, release it, then work under
 * the document's lock, so one slow edit holds up neither the map nor other files. Edits raise a
 * version and set dirty; saves compare that version and the document's identity.
 */
#include "services/rope/rope_document_state.hpp"

#include <algorithm>
#include <utility>

#include "lib/dispatch/app_error.hpp"

namespace kestrane::rope_document {

struct RopeDocumentState::Document {
  mutable std::mutex lock;
  std::string path;
  Rope rope;
  std::uint64_t version = 0;
  bool dirty = false;
};

RopeDocumentState::~RopeDocumentState() = default;

// The copied shared pointer keeps the document alive after the map lock is released, even if close
// or open drops it from the map meanwhile.
std::shared_ptr<RopeDocumentState::Document> RopeDocumentState::find(const std::string& file_id) const {
  poison_.check();
  std::shared_ptr<Document> document;
  {
    std::lock_guard guard(lock_);
    const auto found = documents_.find(file_id);
    if (found != documents_.end()) document = found->second;
  }
  if (!document) throw AppError::other("Rope document not found: " + file_id);
  return document;
}

RopeDocumentMeta RopeDocumentState::open(const std::string& file_id, Rope rope) {
  poison_.check();
  RopeDocumentMeta meta{file_id, rope.lines().value, rope.bytes().value};
  auto document = std::make_shared<Document>();
  document->path = file_id;
  document->rope = std::move(rope);
  std::shared_ptr<Document> replaced;  // freed after the lock is released
  {
    std::lock_guard guard(lock_);
    // Covers the map update, so an exception thrown inside it poisons the state.
    PoisonFlag::Scope scope(poison_);
    std::shared_ptr<Document>& slot = documents_[file_id];
    replaced = std::exchange(slot, std::move(document));
  }
  return meta;
}

ViewportContent RopeDocumentState::get_lines(const std::string& file_id, Lines start_line, Lines end_line) const {
  const std::shared_ptr<Document> document = find(file_id);
  std::lock_guard guard(document->lock);
  PoisonFlag::Scope scope(poison_);
  const Rope& rope = document->rope;
  const Lines total = rope.lines();
  // lines() is never below one, so this cannot wrap; with 10 lines, start_line 50 and end_line 50
  // clamp to 9 and 10, giving the last line.
  const Lines start = std::min(start_line, total - Lines(1));
  const Lines end = std::min(end_line, total);
  if (start >= end) return {"", start.value, start.value, total.value};
  // The last line has no following line_start, so its end is the text's end.
  const Chars to = end == total ? rope.chars() : rope.line_start(end);
  return {rope.slice(rope.line_start(start), to), start.value, end.value, total.value};
}

Lines RopeDocumentState::apply_edit(const std::string& file_id, Chars from_char, Chars to_char,
                                    std::string_view insert) {
  const std::shared_ptr<Document> document = find(file_id);
  std::lock_guard guard(document->lock);
  PoisonFlag::Scope scope(poison_);
  Rope& rope = document->rope;
  const Chars length = rope.chars();
  const Chars from = std::min(from_char, length);
  const Chars to = std::min(to_char, length);
  // A reversed range removes nothing and still inserts.
  if (from_char < to) rope.remove(from_char, to);
  // Here from_char < to <= length, so remove needs no clamped start; with length 5, the range [8,
  // 9) removes nothing and inserts at 5.
  rope.insert(from, insert);
  ++document->version;
  document->dirty = true;
  return rope.lines();
}

Chars RopeDocumentState::line_to_char(const std::string& file_id, Lines line) const {
  const std::shared_ptr<Document> document = find(file_id);
  std::lock_guard guard(document->lock);
  PoisonFlag::Scope scope(poison_);
  const Rope& rope = document->rope;
  return rope.line_start(std::min(line, rope.lines() - Lines(1)));
}

void RopeDocumentState::close(const std::string& file_id) {
  poison_.check();
  std::shared_ptr<Document> closed;  // freed after the lock is released
  // Declared after closed, the guard is destroyed first, so the document is freed outside the map
  // lock.
  std::lock_guard guard(lock_);
  const auto found = documents_.find(file_id);
  if (found == documents_.end()) return;
  closed = std::move(found->second);
  documents_.erase(found);
}

RopeDocumentState::SaveSnapshot RopeDocumentState::snapshot_for_save(const std::string& file_id) const {
  const std::shared_ptr<Document> document = find(file_id);
  std::lock_guard guard(document->lock);
  PoisonFlag::Scope scope(poison_);
  return {document->path, document->rope.text(), document->rope.lines(), document->version, document};
}

void RopeDocumentState::mark_saved(const std::string& file_id, const SaveSnapshot& snapshot) {
  poison_.check();
  std::shared_ptr<Document> document;
  {
    std::lock_guard guard(lock_);
    const auto found = documents_.find(file_id);
    if (found != documents_.end()) document = found->second;
  }
  // A document closed since the snapshot locks to null, and a reopened one is a different pointer;
  // either way nothing is marked.
  const std::shared_ptr<const void> copied = snapshot.document.lock();
  if (!document || copied != document) return;
  std::lock_guard guard(document->lock);
  // An edit after the snapshot raised the version, so the document stays dirty.
  if (document->version == snapshot.version) document->dirty = false;
}

std::optional<RopeDocumentState::Status> RopeDocumentState::status(const std::string& file_id) const {
  std::shared_ptr<Document> document;
  {
    std::lock_guard guard(lock_);
    const auto found = documents_.find(file_id);
    // An id not open yields nullopt here rather than the not-found error.
    if (found == documents_.end()) return std::nullopt;
    document = found->second;
  }
  std::lock_guard guard(document->lock);
  return Status{document->version, document->dirty};
}

}  // namespace kestrane::rope_document
