#pragma once

// The tables of the vector UTF-8 checks (utf8.cpp and the rope's loader):
// each byte is classified by its high nibble (kSecondHigh) and its
// predecessor's high and low nibbles (kFirstHigh, kFirstLow), sixteen entries
// each for a byte shuffle; the AND of the three names any error of a two-byte
// pair. The third and fourth bytes of longer sequences are checked apart,
// against their leads.
namespace kestrane::utf8::classes {

inline constexpr char kTooShort = 1 << 0;   // a lead or ASCII followed by a lead or ASCII where a continuation belongs
inline constexpr char kTooLong = 1 << 1;    // ASCII followed by a continuation
inline constexpr char kOverlong3 = 1 << 2;  // E0 80..9F
inline constexpr char kTooLarge = 1 << 3;   // F4 90..BF, F5..
inline constexpr char kSurrogate = 1 << 4;  // ED A0..BF
inline constexpr char kOverlong2 = 1 << 5;  // C0, C1
inline constexpr char kTooLarge1000 = 1 << 6;
inline constexpr char kOverlong4 = 1 << 6;                    // F0 80..8F
inline constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
inline constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
inline constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
inline constexpr char kCont80 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
inline constexpr char kCont90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
inline constexpr char kContA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;

// By the high nibble of the byte before.
inline constexpr char kFirstHigh[16] = {kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTooLong,
                                        kTwoConts,
                                        kTwoConts,
                                        kTwoConts,
                                        kTwoConts,
                                        kTooShort | kOverlong2,
                                        kTooShort,
                                        kTooShort | kOverlong3 | kSurrogate,
                                        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the low nibble of the byte before.
inline constexpr char kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                       kCarry | kOverlong2,
                                       kCarry,
                                       kCarry,
                                       kCarry | kTooLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge,
                                       kLarge | kSurrogate,
                                       kLarge,
                                       kLarge};
// By the high nibble of the byte itself.
inline constexpr char kSecondHigh[16] = {kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                         kTooShort, kTooShort, kCont80,   kCont90,   kContA0,   kContA0,
                                         kTooShort, kTooShort, kTooShort, kTooShort};

}  // namespace kestrane::utf8::classes
