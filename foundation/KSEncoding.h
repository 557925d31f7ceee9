#pragma once
// Conversion between 16-bit text and bytes in each of the system's string encodings.
// Decoders refuse malformed input; encoders refuse characters the encoding cannot hold,
// unless lossy, in which case such a character becomes '?'.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/KSString.h"

// Nothing when the bytes are not valid in the encoding or the encoding is unknown.
std::optional<std::u16string> KSDecodeBytes(std::string_view bytes, KSStringEncoding encoding);
// Nothing when a character cannot be represented (and lossy is off) or the encoding is unknown.
std::optional<std::string> KSEncodeCharacters(std::u16string_view chars, KSStringEncoding encoding,
                                              bool allowLossy = false);
bool KSIsKnownEncoding(KSStringEncoding encoding);

// UTF-8 helpers used throughout. The lenient decoder turns each malformed sequence into
// U+FFFD; the encoder writes U+FFFD for an unpaired surrogate.
std::u16string KSUTF8ToUTF16(std::string_view utf8);
std::optional<std::u16string> KSUTF8ToUTF16Strict(std::string_view utf8);
std::string KSUTF16ToUTF8(std::u16string_view chars);
void KSAppendUTF8(std::u16string& out, std::string_view utf8);
void KSAppendCodePoint(std::u16string& out, char32_t cp);
