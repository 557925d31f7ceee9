#pragma once
// Request encoding detection: browsers send form values in the character set of the page
// without naming it. These functions look at URL-encoded form bytes and guess whether they are
// Japanese EUC, Shift-JIS or plain ISO 8859-1 text. PVApplication's default
// willPrepareForRequest:inContext: uses them when detection is switched on.

#include <string_view>

#include "foundation/Foundation.h"

// Code types of the classifier.
enum PVCodeType : int {
    PVCodeTypeJISB = 1,       // JIS, ESC $ B
    PVCodeTypeJISAt = 2,      // JIS, ESC $ @
    PVCodeTypeJISK = 3,       // JIS, ESC K
    PVCodeTypeEUC = 4,        // Japanese EUC
    PVCodeTypeShiftJIS = 5,   // Shift-JIS
    PVCodeTypeEUCOrSJIS = 6,  // EUC or Shift-JIS, not decided
    PVCodeTypeNone = 7,       // no byte that marks a Japanese encoding
};

// "detectCodeTypeWithBytes:" — classifies the bytes up to the first NUL byte or the end of
// `bytes`, whichever comes first; nothing past the end is read (the classifier's read-ahead
// meets the end as it would meet a NUL).
int PVDetectCodeType(std::string_view bytes);

// "guessEncodingOfURLData:" — decodes the %XY escapes of URL-encoded form content (everything
// else, + included, is kept) and classifies the result: Shift-JIS gives 8, EUC 3, nothing
// Japanese 5 (ISO 8859-1); anything else (JIS, undecided) gives `fallback`.
KSStringEncoding PVGuessEncodingOfURLData(std::string_view content, KSStringEncoding fallback);
