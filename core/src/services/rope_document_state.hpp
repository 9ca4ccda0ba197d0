#pragma once

namespace kestrane::rope_document {

/// The open rope documents, by file id. Constructed with none open; never
/// persisted.
class RopeDocumentState {
 public:
  RopeDocumentState() = default;
  RopeDocumentState(const RopeDocumentState&) = delete;
  RopeDocumentState& operator=(const RopeDocumentState&) = delete;
};

}  // namespace kestrane::rope_document
