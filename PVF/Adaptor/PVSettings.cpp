/*
 * Reads operator settings from environment variables as seconds, a byte count, text or a word
 * list. Each reader returns the caller's fallback when the variable is unset or empty; the numeric
 * readers also fall back, after a note on standard error, when the text is not a positive value.
 */
#include "PVF/Adaptor/PVSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
void reportMalformed(const char* name, const char* value) {
    std::fprintf(stderr, "Ignoring setting %s=\"%s\": not a positive number\n", name, value);
}
}  // namespace

double PVSettingSeconds(const char* name, double fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset and is not reported.
    if (!value || !*value) return fallback;
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    // strtod accepts "inf" and "nan", which isfinite refuses; trailing text such as "5s" leaves
    // end short of the terminator and is refused as well.
    if (end == value || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
        reportMalformed(name, value);
        return fallback;
    }
    return seconds;
}

size_t PVSettingBytes(const char* name, size_t fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    unsigned long long bytes = std::strtoull(value, &end, 10);
    unsigned long long unit = 1;
    // A suffix counts only as the very last character: "64M" gives 64 with unit 1 << 20, that is
    // 67108864 bytes, while "64MB" leaves end on 'M' and is refused below.
    if (end != value && *end && !end[1]) {
        switch (*end) {
            case 'K': case 'k': unit = 1ULL << 10; ++end; break;
            case 'M': case 'm': unit = 1ULL << 20; ++end; break;
            case 'G': case 'g': unit = 1ULL << 30; ++end; break;
            default: break;
        }
    }
    // strtoull accepts a leading minus and negates the value, so the first character is checked
    // separately; dividing the limit by the unit keeps bytes * unit within a quarter of the
    // unsigned long long range without overflowing.
    if (end == value || *end != '\0' || value[0] == '-' || bytes == 0 || bytes > (~0ULL >> 2) / unit) {
        reportMalformed(name, value);
        return fallback;
    }
    return static_cast<size_t>(bytes * unit);
}

std::string PVSettingText(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::vector<std::string> PVSettingList(const char* name, const std::vector<std::string>& fallback) {
    const char* value = std::getenv(name);
    std::vector<std::string> words;
    std::string word;
    // A null value scans as an empty string; "a, b,,c" yields a, b and c, because runs of
    // separators produce no empty words.
    for (const char* p = value ? value : ""; ; ++p) {
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words.empty() ? fallback : words;
}
