/*
 * Defines the version values the daemon's threads share and converts version codes to text and
 * back, one byte per number.
 */
#include "daemon/peer/PeerVersions.h"

#include <cstdio>

std::atomic<uint32_t> gActiveTOLVA_VN{TOLVA_R11_VN};
std::atomic<bool> gMixVersions{false};
std::atomic<bool> gReplicateIsNeeded{false};
std::atomic<bool> gInConfig{false};
std::atomic<uint32_t> gDORVActiveVersion{0};
std::atomic<uint32_t> gAVNInRegistry{0};
std::atomic<bool> gDataInRegistry{false};
std::atomic<uint32_t> gProposedTOLVA_AVN{0};

std::string versionText(uint32_t version) {
  if (version == TOLVA_R11_VN) return "1.1";
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", version >> 24, (version >> 16) & 0xffu, (version >> 8) & 0xffu,
                version & 0xffu);
  return text;
}

uint32_t cvtVersionToNumeric(const char *text) {
  if (!text) return 0;
  unsigned part[4];
  int used = 0;
  if (std::sscanf(text, "%3u.%3u.%3u.%3u%n", &part[0], &part[1], &part[2], &part[3], &used) != 4 || text[used] != '\0')
    return 0;
  uint32_t version = 0;
  for (unsigned p : part) {
    if (p > 255) return 0;
    version = (version << 8) | p;
  }
  return version;
}
