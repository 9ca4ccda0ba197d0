#pragma once

// Percent-encoding for the parts of web addresses and forms: every byte that
// the part does not keep as it is becomes "%XX" (upper-case hex). Each caller
// names the bytes its part keeps.

#include <string>
#include <string_view>

namespace kestrane {

/// Letters, digits and "-", ".", "_", "~": the bytes a URL never needs to escape.
bool is_url_unreserved(unsigned char c);

/// `text` with every byte for which `keep` is false written as "%XX".
std::string percent_encode(std::string_view text, bool (*keep)(unsigned char));

}  // namespace kestrane
