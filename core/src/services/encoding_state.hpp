#pragma once

namespace kestrane::encoding {

/// The legacy encodings remembered for files read with `read_file`, so that
/// writing them back keeps their encoding. Constructed with none remembered.
class EncodingState {
 public:
  EncodingState() = default;
  EncodingState(const EncodingState&) = delete;
  EncodingState& operator=(const EncodingState&) = delete;
};

}  // namespace kestrane::encoding
