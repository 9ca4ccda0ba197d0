// Which addresses the system's handler may be given.
#include <gtest/gtest.h>

#include "shell/opener.hpp"

namespace {

using kestrane::shell::may_open_externally;
using kestrane::shell::open_with_system;

// Allowed: http and https with a dotted host, mailto with an address, and tel. Refused: other
// schemes, a host without a dot or starting with '-', an empty mailto, a leading space, an
// upper-case scheme and the empty string.
TEST(Opener, OnlyWebMailAndTelephoneAddressesLeaveTheProgram) {
  for (const char* allowed :
       {"https://example.com/page", "http://example.com", "mailto:writer@example.com", "tel:0123", "https://a.b"}) {
    EXPECT_TRUE(may_open_externally(allowed)) << allowed;
  }
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "kestrane://localhost/index.html",
                              "asset://localhost/x", "ftp://example.com", "http://x", "https://-evil.example",
                              "mailto:", " https://example.com", "HTTPS://EXAMPLE.COM", ""}) {
    EXPECT_FALSE(may_open_externally(refused)) << refused;
  }
}

TEST(Opener, RefusedAddressIsNotOpened) {
  // A refused address yields this error text instead of being opened.
  EXPECT_EQ(open_with_system("file:///etc/passwd"), "Not allowed to open path file:///etc/passwd");
}

}  // namespace
