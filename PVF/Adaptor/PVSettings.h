// The settings an operator gives a program through its environment. The command line of the
// host is fixed (the gateway starts instances with a fixed argument vector), so what an
// administrator may tune beyond it comes from here; every name is listed in this one place
// and described in the README.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Seconds a connection may take to deliver its whole request before the host drops it.
inline constexpr const char PVRequestTimeOutSetting[] = "PLOVER_REQUEST_TIMEOUT";
// Addresses the host listens on, separated by commas or spaces; the loopback address when unset.
inline constexpr const char PVListenAddressesSetting[] = "PLOVER_LISTEN_ADDRESSES";
// The key file sealing the state pages carry; the application's file in
// PVPageStateKeyDirectory when unset.
inline constexpr const char PVPageStateKeySetting[] = "PLOVER_PAGE_STATE_KEY";
// Memory the host's state store may hold for conversations, in bytes (suffix K, M or G allowed).
inline constexpr const char PVStateBudgetSetting[] = "PLOVER_STATE_BUDGET";

// The setting's value as a positive number of seconds, or `fallback` when it is unset or not
// such a number (a malformed value is reported on standard error).
double PVSettingSeconds(const char* name, double fallback);
// The setting's value as a positive byte count, or `fallback` (as above).
size_t PVSettingBytes(const char* name, size_t fallback);
// The setting's text, or `fallback` when it is unset or empty.
std::string PVSettingText(const char* name, const std::string& fallback);
// The setting's words (split at commas and white space), or `fallback` when it is unset or empty.
std::vector<std::string> PVSettingList(const char* name, const std::vector<std::string>& fallback);
