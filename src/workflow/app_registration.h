#pragma once
// The program's AppID under HKEY_CLASSES_ROOT\AppID in the registry file, written
// by the register switch and removed by the unregister switch. No Qt.
//
//   HKEY_CLASSES_ROOT\AppID\{F6930D66-6284-4AEC-9E76-3B20AA47A540}  @ = "Sondrel"
//   HKEY_CLASSES_ROOT\AppID\Sondrel.EXE                              AppID = the AppID
//
// Unregistration deletes both sub-keys and keeps the AppID key itself.

inline constexpr char kAppId[] = "{F6930D66-6284-4AEC-9E76-3B20AA47A540}";
inline constexpr char kAppIdRootKey[] = "HKEY_CLASSES_ROOT\\AppID";
inline constexpr char kAppIdExeName[] = "Sondrel.EXE";

// Writes both sub-keys with their values; running it again changes nothing.
// True when every write succeeded (the program ignores the result).
bool RegisterAppId();

// Deletes both sub-keys (a missing one is not an error); keeps AppID. True when
// nothing failed (the program ignores the result).
bool UnregisterAppId();
