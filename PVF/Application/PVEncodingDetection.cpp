/*
 * Guesses which Japanese encoding, if any, URL-encoded form bytes use. PVGuessEncodingOfURLData
 * first undoes the %XY escapes itself, then hands the raw bytes to PVDetectCodeType and maps the
 * code type it gets back to a string encoding. The classifier scans byte by byte and stops as soon
 * as the type is decided, or at a NUL byte or the end.
 */
#include "PVF/Application/PVEncodingDetection.h"

#include <string>

namespace {
bool in(int b, int low, int high) { return b >= low && b <= high; }
bool isShiftJISLead(int b) { return in(b, 129, 141) || in(b, 143, 159); }

// The value of one escape character: digits count from '0', everything above '@' from 'A'
// (case folded), so characters that are no hexadecimal digits still give some value.
int escapeValue(unsigned char c) { return c <= '@' ? c - '0' : (c & ~0x20) - 55; }
}  // namespace

int PVDetectCodeType(std::string_view bytes) {
    size_t at = 0;
    // The next byte, 0 at a NUL byte and at the end alike.
    auto next = [&]() -> int { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 0; };
    int code = PVCodeTypeNone;
    // The scan goes on only while nothing has been decided; once any other type is set, the loop
    // ends and returns it.
    while (code == PVCodeTypeEUCOrSJIS || code == PVCodeTypeNone) {
        int b = next();
        if (b == 0) break;
        // Byte 27 opens the JIS escapes listed in the header; any other follower leaves the type
        // as it was.
        if (b == 27) {
            int b2 = next();
            if (b2 == 0) break;
            if (b2 == '$') {
                int b3 = next();
                if (b3 == 0) break;
                if (b3 == 'B') code = PVCodeTypeJISB;
                else if (b3 == '@') code = PVCodeTypeJISAt;
            } else if (b2 == 'K') {
                code = PVCodeTypeJISK;
            }
        } else if (isShiftJISLead(b)) {
            code = PVCodeTypeShiftJIS;
        } else if (b == 142) {
            int b2 = next();
            if (b2 == 0) break;
            if (in(b2, 64, 126) || in(b2, 128, 160) || in(b2, 224, 252)) code = PVCodeTypeShiftJIS;
            else if (in(b2, 161, 223)) code = PVCodeTypeEUCOrSJIS;
        } else if (in(b, 161, 223)) {
            int b2 = next();
            if (b2 == 0) break;
            if (in(b2, 240, 254)) {
                code = PVCodeTypeEUC;
            } else if (in(b2, 161, 223)) {
                code = PVCodeTypeEUCOrSJIS;
            } else if (in(b2, 224, 239)) {
                // This pair fits both encodings, so bytes are read until one decides. A byte below
                // 64 hands control back to the outer scan, and reaching the end returns the
                // undecided type at once.
                code = PVCodeTypeEUCOrSJIS;
                while (code == PVCodeTypeEUCOrSJIS) {
                    int b3 = next();
                    if (b3 == 0) return code;
                    if (b3 < 64) break;
                    if (isShiftJISLead(b3)) code = PVCodeTypeShiftJIS;
                    else if (in(b3, 253, 254)) code = PVCodeTypeEUC;
                }
            } else if (b2 <= 159) {
                // Any second byte up to 159 that the ranges above did not take marks Shift-JIS.
                // Example: bytes 176, 65 give Shift-JIS.
                code = PVCodeTypeShiftJIS;
            }
        } else if (in(b, 240, 254)) {
            code = PVCodeTypeEUC;
        } else if (in(b, 224, 239)) {
            int b2 = next();
            if (b2 == 0) break;
            if (in(b2, 64, 126) || in(b2, 128, 160)) code = PVCodeTypeShiftJIS;
            else if (in(b2, 253, 254)) code = PVCodeTypeEUC;
            else if (in(b2, 161, 252)) code = PVCodeTypeEUCOrSJIS;
        }
    }
    return code;
}

KSStringEncoding PVGuessEncodingOfURLData(std::string_view content, KSStringEncoding fallback) {
    std::string decoded;
    decoded.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        auto c = static_cast<unsigned char>(content[i]);
        // A '%' needs two characters after it; "%4" at the end is kept as it stands. Example:
        // "%41" decodes to byte 65 (16 × 4 + 1).
        if (c == '%' && i + 2 < content.size()) {
            int value = 16 * escapeValue(static_cast<unsigned char>(content[i + 1])) +
                        escapeValue(static_cast<unsigned char>(content[i + 2]));
            // The mask keeps the value within one byte, even when escapeValue gave a negative
            // result.
            decoded.push_back(static_cast<char>(value & 0xFF));
            i += 2;
        } else {
            decoded.push_back(static_cast<char>(c));
        }
    }
    switch (PVDetectCodeType(decoded)) {
    case PVCodeTypeShiftJIS: return KSShiftJISStringEncoding;
    case PVCodeTypeEUC: return KSEUCJPStringEncoding;
    case PVCodeTypeNone: return KSISOLatin1StringEncoding;
    default: return fallback;
    }
}
