#pragma once
// Response classes of the WQT client. A response object receives the answer of the request
// it was submitted with; processResponse (virtual) runs once the answer is in, and its base
// body calls processIndividualResponse once per record, in order. The records (WqtDefs.h)
// stay valid until the response object is deleted. The caller owns the response objects it
// submits; the session never deletes them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wqt/WqtDefs.h"
#include "platform/wqt/WqtMessage.h"

class RMACResponseBaseV1 {
 public:
  virtual ~RMACResponseBaseV1();
  virtual int processResponse();
  // The first record (each begins with mc_errnum_t), or null before the answer.
  virtual void *getResponse() = 0;
  // How many records the answer holds.
  virtual uint32_t getResponseCount() const = 0;

  // Platform use: stores the answer and builds the records.
  virtual void setAnswer(dorv_wqt::WqtAnswer answer) = 0;

 protected:
  mc_errnum_t errnumOf(dorv_wqt::WqtError &error);
  mc_attribute_t *attrsOf(std::vector<dorv_wqt::WqtAttr> &attrs);

 private:
  std::vector<std::vector<mc_attribute_t>> attrArrays_;
};

// The records of one response type over the stored answer.
template <typename Record>
class RMACRecordResponseV1 : public RMACResponseBaseV1 {
 public:
  int processResponse() override {
    for (Record &record : records_) processIndividualResponse(&record);
    return 0;
  }
  virtual int processIndividualResponse(Record *) { return 0; }
  void *getResponse() override { return records_.empty() ? nullptr : &records_[0]; }
  uint32_t getResponseCount() const override { return static_cast<uint32_t>(records_.size()); }
  Record *getResp() { return records_.empty() ? nullptr : records_.data(); }

  void setAnswer(dorv_wqt::WqtAnswer answer) override {
    answer_ = std::move(answer);
    records_.clear();
    for (auto &item : answer_.items) records_.push_back(makeRecord(item));
  }

 protected:
  virtual Record makeRecord(dorv_wqt::WqtAnswerItem &item) = 0;

 private:
  dorv_wqt::WqtAnswer answer_;
  std::vector<Record> records_;
};

// Records with an error and a handle: online, offline, reset, validation, undefine, set.
class RMACHandleResponseV1 : public RMACRecordResponseV1<mc_rsrc_hndl_rsp_t> {
 protected:
  mc_rsrc_hndl_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};
class RMACOnlineResponseV1 : public RMACHandleResponseV1 {};
class RMACOfflineResponseV1 : public RMACHandleResponseV1 {};
class RMACResetResponseV1 : public RMACHandleResponseV1 {};
class RMACValidateRHResponseV1 : public RMACHandleResponseV1 {};
class RMACUndefineResourceResponseV1 : public RMACHandleResponseV1 {};
class RMACSetResponseV1 : public RMACHandleResponseV1 {};

class RMACDefineResourceResponseV1 : public RMACRecordResponseV1<mc_define_rsp_t> {
 protected:
  mc_define_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

class RMACRegistrationResponseV1 : public RMACRecordResponseV1<mc_reg_rsp_t> {
 public:
  mc_reg_rsp_t *getRegistration() { return getResp(); }

 protected:
  mc_reg_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

class RMACUnregEventResponseV1 : public RMACRecordResponseV1<mc_unreg_rsp_t> {
 public:
  mc_unreg_rsp_t *getUnregEventResp() { return getResp(); }

 protected:
  mc_unreg_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

// Persistent class attributes.
class RMACQueryResourceClassResponseV1 : public RMACRecordResponseV1<mc_class_query_rsp_1_t> {
 public:
  mc_class_query_rsp_1_t *getClassQuery() { return getResp(); }

 protected:
  mc_class_query_rsp_1_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

// Attribute definitions: one record per attribute, mc_program_name its name.
class RMACQdefAttrResponseV1 : public RMACRecordResponseV1<mc_qdef_pattr_rsp_t> {
 protected:
  mc_qdef_pattr_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};
class RMACQdefPAttrResponseV1 : public RMACQdefAttrResponseV1 {};
class RMACQdefDAttrResponseV1 : public RMACQdefAttrResponseV1 {};

// Class definitions: one record per class.
class RMACQdefResClassResponseV1 : public RMACRecordResponseV1<mc_qdef_rsrc_class_rsp_t> {
 protected:
  mc_qdef_rsrc_class_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

class RMACEnumerateResourcesResponseV1 : public RMACRecordResponseV1<mc_enumerate_rsp_t> {
 protected:
  mc_enumerate_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

// Persistent attributes of resources: one record per resource.
class RMACQueryResponseV1 : public RMACRecordResponseV1<mc_query_rsp_t> {
 protected:
  mc_query_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

class RMACClassActionResponseV1 : public RMACRecordResponseV1<mc_class_action_rsp_t> {
 public:
  mc_class_action_rsp_t *getClassAction() { return getResp(); }

 protected:
  mc_class_action_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

class RMACResourceActionResponseV1 : public RMACRecordResponseV1<mc_action_rsp_t> {
 protected:
  mc_action_rsp_t makeRecord(dorv_wqt::WqtAnswerItem &item) override;
};

// One event, handed to an event callback.
class RMACEventResponseV1 : public RMACResponseBaseV1 {
 public:
  mc_event_2_t *getEvent() { return &record_; }
  void *getResponse() override { return &record_; }
  uint32_t getResponseCount() const override { return 1; }
  void setAnswer(dorv_wqt::WqtAnswer answer) override;
  void setEvent(dorv_wqt::WqtEvent event);

 private:
  dorv_wqt::WqtEvent event_;
  mc_event_2_t record_{};
};
