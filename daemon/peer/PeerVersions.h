#pragma once
// Version numbers of the peer protocol: the installed version of this daemon, the cluster's
// active version that every member shares, and their text forms. Versions are 32-bit codes
// with one byte each for version, release, modification and fix level, most significant
// first (1.2.0.7 is 0x01020007), compared as unsigned numbers.
#include <atomic>
#include <cstdint>
#include <string>

// The installed version of this daemon and the only header and state version it sends.
inline constexpr uint32_t TOLVA_INSTALLED_VN = 0x01020007;
inline constexpr const char *TOLVA_INSTALLED_VN_STR = "1.2.0.7";
// The active version of a cluster that never recorded one, written as "1.1".
inline constexpr uint32_t TOLVA_R11_VN = 0x01010100;
// Version of the state value record.
inline constexpr uint32_t gState_VN = 1;

// The cluster's active version as this node knows it.
extern std::atomic<uint32_t> gActiveTOLVA_VN;
// Set when the installed version differs from the active one.
extern std::atomic<bool> gMixVersions;
// The active version must be written to the control class once in configuration.
extern std::atomic<bool> gReplicateIsNeeded;
// The engine has been started on this node (master).
extern std::atomic<bool> gInConfig;
// The cluster platform's active version as group services reports it.
extern std::atomic<uint32_t> gDORVActiveVersion;
// Read from the registry at start-up: the stored active version (0 when none) and whether
// any class table holds rows.
extern std::atomic<uint32_t> gAVNInRegistry;
extern std::atomic<bool> gDataInRegistry;
// The active version this node proposed in its last migration message.
extern std::atomic<uint32_t> gProposedTOLVA_AVN;

// "V.R.M.F" of the four bytes, or "1.1" for 0x01010100.
std::string versionText(uint32_t version);
// The text of gActiveTOLVA_VN.
inline std::string activeVersionText() { return versionText(gActiveTOLVA_VN.load()); }
// Reads "%d.%d.%d.%d" and packs the numbers as bytes; 0 for a text that is not four numbers
// of 0 to 255.
uint32_t cvtVersionToNumeric(const char *text);
