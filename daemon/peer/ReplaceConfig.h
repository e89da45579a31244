#pragma once
// The replace-configuration state of this daemon (gpReplaceConfig): normal, replacing the
// whole configuration, or after an abort. It travels to the other daemons in the group's
// state value; a daemon adopts another member's state when it differs. Also the lead and
// client marks and the client's node id of a replacement. Each accessor takes the object's
// lock.
#include <cstdint>
#include <mutex>

enum replace_state_t : int32_t { REPLACE_NORMAL = 0, REPLACE_ACTIVE = 1, REPLACE_ABORTED = 2 };

class ReplaceConfig {
 public:
  ReplaceConfig() = default;

  int32_t getReplaceConfigState();
  void setReplaceConfigState(int32_t state);
  bool isInReplaceConfigMode();
  void clearReplaceConfigMode();
  void setReplaceLead(int32_t lead);
  int32_t getReplaceLead();
  void setReplaceClient(int32_t client);
  int32_t getReplaceClient();
  void setQelCfgClientId(uint64_t id);
  uint64_t getQelCfgClient();
  void setTolvaCtrlDone(int32_t done);
  bool getTolvaCtrlDone();
  // Forgets the replace client mark.
  void cleanupRepCfgPeer();

 private:
  template <class T>
  T read(const T &field) {
    std::lock_guard lock(its_Lock);
    return field;
  }
  template <class T>
  void write(T &field, T value) {
    std::lock_guard lock(its_Lock);
    field = value;
  }

  int32_t its_ReplaceConfig = REPLACE_NORMAL;
  int32_t its_ReplaceLead = 0;
  int32_t its_ReplaceClient = 0;
  uint64_t its_QelCfgClientId = 0;
  bool tolvaCtrlDone = false;
  std::mutex its_Lock;  // guards the fields above
};

extern ReplaceConfig *gpReplaceConfig;
