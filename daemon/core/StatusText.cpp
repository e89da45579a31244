/*
 * Formats the central object's node names, versions, counts and quorum state as a text block and
 * keeps the last one posted for readers. postStatus builds a new text from gpTOLVA and replaces
 * the shared string, while postedStatus hands out a copy. Readers therefore see the state as of
 * the last post, not the current one.
 */
#include "daemon/core/StatusText.h"

#include <cstdarg>
#include <cstdio>

#include "daemon/core/TOLVA.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/TOLVAMigration.h"
#include "platform/base/ThreadSafety.h"



namespace {

dorv_base::AnnotatedMutex postedLock;
std::string posted GUARDED_BY(postedLock);

void appendf(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A formatted piece longer than 511 characters is cut to fit the buffer.
void appendf(std::string &text, const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

}  // namespace

const char *printBoolean(int value) { return value == 1 ? "TRUE" : "FALSE"; }

std::string buildStatusText(const TOLVA &t) {
  std::string text;
  uint64_t cvn = t.getOurCVN();
  // Without a migration object the installed version comes from the built-in constant.
  const char *ivn = gpTOLVAMigration ? gpTOLVAMigration->getTOLVAInstallVersionStr() : TOLVA_INSTALLED_VN_STR;
  appendf(text, "\n   My Node Name         : %s\n", t.getMyNodeName().c_str());
  appendf(text, "   Master Node Name     : %s (node number = %d)\n", t.getMasterName().c_str(),
          static_cast<int>(t.getMasterNodeNum()));
  appendf(text, "   Our IVN              : %s\n", ivn);
  appendf(text, "   Our AVN              : %s\n", activeVersionText().c_str());
  // The low 32 bits are printed first, then the high 32 bits, with no separator or padding:
  // 0x200000005 appears as "52 (0x200000005)".
  appendf(text, "   Our CVN              : %u%u (0x%llx)\n", static_cast<unsigned>(cvn & 0xffffffffu),
          static_cast<unsigned>(cvn >> 32), static_cast<unsigned long long>(cvn));
  appendf(text, "   Total Node Count     : %d\n", t.getTotalNodeCnt());
  appendf(text, "   Joined Member Count  : %d\n", t.getMemberCount());
  appendf(text, "   Config Quorum Count  : %d\n", t.getQuorumCt());
  appendf(text, "   Startup Quorum Count : %d\n", t.getStartupQuorumCt());
  appendf(text, "   Operational Quorum State: %s\n", TOLVA::getQuorumState(t.getOpQuorumState()).c_str());
  appendf(text, "   In Config Quorum     : %s\n", printBoolean(t.isInConfigQuorum()));
  appendf(text, "   In Config State      : %s\n", printBoolean(t.isInConfig()));
  appendf(text, "   Replace Config State : %s\n",
          printBoolean(gpReplaceConfig && gpReplaceConfig->isInReplaceConfigMode()));
  return text;
}

// Does nothing until gpTOLVA exists, leaving the earlier text in place. The text is built before
// the lock is taken, so readers wait only for the move.
void postStatus() {
  if (!gpTOLVA) return;
  std::string text = buildStatusText(*gpTOLVA);
  dorv_base::MutexLock lock(postedLock);
  posted = std::move(text);
}

std::string postedStatus() {
  dorv_base::MutexLock lock(postedLock);
  // The copy is made while the lock is still held.
  return posted;
}
