#pragma once
// One cluster-wide registry update, serialised by the update controller. Without a
// callback object its caller waits in the controller; with one, the caller is called back
// through doUpd on the worker.
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum upd_type_t : int32_t { COMMAND_UPD = 0, WQT_UPD = 1 };
enum upd_rc_t : int32_t {
  UPD_INVALID_RC = 0,
  UPD_OWNED_RC = 1,
  UPD_SUCCESSFUL_RC = 2,
  UPD_SENT_RC = 3,
  UPD_PENDING_RC = 4,
  UPD_QUEUED_RC = 5,
  UPD_FAILED_RC = 6,
  UPD_CANCEL_RC = 7,
  UPD_INCORRECT_RC = 8,
};
enum upd_reason_t : int32_t { BGN_DONE = 0, END_DONE = 1 };

class UpdateControl;

class UpdObj {
 public:
  explicit UpdObj(upd_type_t type, void *callback = nullptr) : type(type), pObj(callback) {}
  virtual ~UpdObj() = default;
  UpdObj(const UpdObj &) = delete;
  UpdObj &operator=(const UpdObj &) = delete;

  // Runs on the worker for an update with a callback object: the base ends the update in
  // the controller that began it on BGN_DONE, and does nothing on END_DONE.
  virtual void doUpd(upd_reason_t reason);
  // The controller records itself when it takes the update.
  void setController(UpdateControl *controller) { its_Controller = controller; }

  void setCB(void *callback) { pObj = callback; }
  void setType(upd_type_t t) { type = t; }
  upd_type_t getType() const { return type; }
  upd_rc_t getRC() const { return RC; }
  void setRC(upd_rc_t rc) { RC = rc; }
  void *getObj() const { return pObj; }
  int32_t getCtr() const { return its_Ctr; }
  void setCtr(int32_t ctr) { its_Ctr = ctr; }

  // Waits with the controller's lock until woken; wake marks the update woken first.
  void wait(std::unique_lock<std::mutex> &controllerLock);
  void wake();

 private:
  upd_rc_t RC = UPD_OWNED_RC;
  upd_type_t type;
  void *pObj;
  int32_t its_Ctr = 0;
  UpdateControl *its_Controller = nullptr;
  bool its_Woken = false;  // guarded by the controller's lock
  std::condition_variable its_CV;
};
