#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/poison_flag.hpp"
#include "services/rope/rope_document.hpp"
#include "services/rope/rope_document_types.hpp"

namespace kestrane::rope_document {

/// The open rope documents, by file id: the path text exactly as it was
/// opened, so two spellings of one file are two documents. Constructed with
/// none open; never persisted. Each document has its own lock, so work on one
/// never waits for another; an exception in the middle of any document's work
/// poisons the whole state, as one shared lock would be.
///
/// Every member fails with "Rope document not found: {id}" for an id that is
/// not open (except close) and with the poisoned-lock error once poisoned.
/// Lines and offsets out of range are clamped, never errors.
class RopeDocumentState {
 public:
  RopeDocumentState() = default;
  RopeDocumentState(const RopeDocumentState&) = delete;
  RopeDocumentState& operator=(const RopeDocumentState&) = delete;
  ~RopeDocumentState();

  /// Puts a freshly loaded rope under `file_id` (version 0, clean), dropping
  /// any document open under that id with its unsaved edits.
  RopeDocumentMeta open(const std::string& file_id, Rope rope);

  /// Lines [start_line, end_line), clamped: the start to the last line, the
  /// end to the line count; an empty range starts and ends at the start.
  ViewportContent get_lines(const std::string& file_id, Lines start_line, Lines end_line) const;

  /// Removes [from_char, to_char) when from_char is below the clamped end,
  /// then inserts `insert` at the clamped start; always raises the version and
  /// marks the document dirty. Returns the line count after the edit.
  Lines apply_edit(const std::string& file_id, Chars from_char, Chars to_char, std::string_view insert);

  /// The character offset where `line` (clamped to the last line) starts.
  Chars line_to_char(const std::string& file_id, Lines line) const;

  /// Drops the document and its unsaved edits; an id not open is no error.
  void close(const std::string& file_id);

  /// What a save writes, taken in one step under the document's lock.
  struct SaveSnapshot {
    std::string path;
    std::string text;
    Lines lines;
    std::uint64_t version = 0;
    std::weak_ptr<const void> document;  // which opening of the id was copied
  };
  SaveSnapshot snapshot_for_save(const std::string& file_id) const;

  /// After the save's write: clears the dirty flag only when the same
  /// opening is still there and no edit came after the snapshot.
  void mark_saved(const std::string& file_id, const SaveSnapshot& snapshot);

  struct Status {
    std::uint64_t version = 0;
    bool dirty = false;
  };
  /// The version and dirty flag of an open document.
  std::optional<Status> status(const std::string& file_id) const;

 private:
  struct Document;
  std::shared_ptr<Document> find(const std::string& file_id) const;

  mutable PoisonFlag poison_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Document>> documents_;
};

}  // namespace kestrane::rope_document
