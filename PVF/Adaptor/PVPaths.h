// The fixed file-system locations shared by the host and the gateway. They are part of the
// contract between the two programs (and with the administrator), so they live in exactly one
// place; nothing configures them at run time.
#pragma once

// Instance registry: fixed-size binary records, and at the same time the lock that serialises
// every reader and writer of those records.
inline constexpr const char PVRegistryPath[] = "/tmp/Plover.conf";
// Held (without waiting) by the one gateway that is starting an instance.
inline constexpr const char PVAutoStartLockPath[] = "/tmp/Plover.autostart";
// Diagnostic switch: logging is on only while this file exists and belongs to the super-user.
inline constexpr const char PVLogSwitchPath[] = "/tmp/logPlover";
inline constexpr const char PVHostLogPath[] = "/tmp/ApplicationAdaptor.log";
inline constexpr const char PVGatewayLogPath[] = "/tmp/CGIMessenger.log";
// System directory searched for executables to start automatically.
inline constexpr const char PVSystemDirectory[] = "/usr/HarthLibrary/Plover";
inline constexpr const char PVExecutablesDirectoryName[] = "Executables";
// The gateway's administrator-written configuration, relative to the gateway's working directory.
inline constexpr const char PVGatewayConfigFile[] = "Plover.conf";
// Directory under the document root that holds the applications.
inline constexpr const char PVApplicationsDirectoryName[] = "Plover";
// Directory of the keys that seal page state carried in hidden fields: one file per
// application, "<ApplicationName>.key", 32 random bytes, mode 0600. It lies outside every
// document root (the web server must never serve it) and is shared by all instances of an
// application on this machine; the host's setting --page-state-key names another file.
inline constexpr const char PVPageStateKeyDirectory[] = "/var/lib/Plover/PageStateKeys";
// Where an instance the gateway starts writes its standard error: "<ApplicationName>.log",
// mode 0640, appended to. The installer makes the directory, owned by the web server's user
// (whom the gateway and its instances run as); logrotate rotates the files.
inline constexpr const char PVInstanceLogDirectory[] = "/var/log/plover";
// Directory of the databases that applications open by name (one file "<name>.sqlite" each);
// outside every document root, so the web server never hands a database out as a file. The
// host's setting --data-directory names another one.
inline constexpr const char PVDataDirectory[] = "/var/lib/Plover/Data";
