#pragma once
// What the four verifications share: the messages of their rules (the 3174 number as the
// error id, and the message number of set 1), the verdict that keeps the error of the
// mode, and the text of a handle in a message.
#include <string>

#include "daemon/support/OmbrelMessages.h"
#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"

struct VerifyRule {
  int errorId;
  int message;
};

inline constexpr VerifyRule UNKNOWN_CLASS_ID{6, 6}, RG_NAME_TAKEN{50, 31}, RG_BAD_ALLOWED_NODE{51, 32},
    RG_NESTED_LOCATION{52, 33}, RG_RELATIONSHIP_LOCATION{53, 34}, RG_BAD_PRIORITY{54, 35},
    RG_PRIORITY_ABOVE_OUTER{55, 36}, RG_BAD_MEMBER_LOCATION{56, 37}, RG_BAD_NOMINAL_STATE{57, 38},
    RG_NESTED_TOO_DEEP{58, 39}, RG_EMPTY_TREE{65, 46}, MR_ALREADY_MANAGED{101, 49}, MR_NO_GROUP{104, 52},
    MR_FIXED_WITHOUT_NODE{107, 55}, MR_OUTER_LOCATION{108, 56}, MR_NO_CLASS_INFO{110, 58}, MR_OWN_MEMBER{111, 59},
    MR_BAD_MANDATORY{112, 60}, MR_IN_EQUIVALENCY{114, 62}, MR_INVALID_CLASS{115, 63}, MR_HANDLE_CHANGED{118, 66},
    MR_GROUP_NOT_EXIST{119, 67}, MR_BAD_POLICY{121, 69}, REL_SOURCE_NOT_MANAGED{150, 71}, REL_TARGET_NOT_VALID{151, 72},
    REL_NAME_TAKEN{152, 73}, REL_TARGET_REPEATED{153, 74}, REL_NO_TYPE{154, 75}, REL_SOURCE_AS_TARGET{155, 76},
    REL_CONFLICT{156, 77}, REL_DUPLICATE{157, 78}, REL_CLASS_NOT_ALLOWED{158, 79}, REL_AGAINST_LOCATION{159, 80},
    REL_CIRCULAR{160, 81}, REL_TYPE_NOT_SUPPORTED{161, 82}, EQU_NAME_TAKEN{200, 83}, EQU_MEMBERS_TWICE{201, 84},
    EQU_INVALID_MEMBER{203, 86}, EQU_OTHER_CLASS{205, 88}, EQU_DUPLICATE_MEMBER{206, 89}, EQU_MIXED_CLASSES{207, 90},
    EQU_SELECT_WITHOUT_CLASS{208, 91}, EQU_NO_CLASS_INFO{209, 92}, EQU_CLASS_NOT_ALLOWED{210, 93},
    EQU_CLASS_CHANGED{211, 94}, EQU_MANAGED_MEMBER{212, 95}, EQU_SELECT_POLICY{215, 98}, EQU_BAD_MINIMUM{216, 99},
    EQU_NO_MEMBER{217, 100}, EQU_FLOATING_MEMBER{218, 101};

// The rule's error object (owned by the caller) with its inserts.
template <class... Inserts>
cu_error_t *ruleError(const VerifyRule &rule, const char *function, unsigned line, const char *file,
                      Inserts... inserts) {
  return pkgError(rule.errorId, rule.message, function, line, file, nullptr, inserts...);
}

// The error a verification ends with or records. In start-up mode a failed rule replaces
// the error recorded before (which is released) and the verification goes on.
class Verdict {
 public:
  explicit Verdict(bool startUp) : its_StartUp(startUp) {}
  ~Verdict() { keep(nullptr); }
  Verdict(const Verdict &) = delete;
  Verdict &operator=(const Verdict &) = delete;

  // Records `error`: true when the verification ends with it (define and change).
  bool fails(cu_error_t *error) {
    keep(error);
    return !its_StartUp;
  }
  // Records `error` in place of the one before, in every mode.
  void keep(cu_error_t *error) {
    if (its_Error != nullptr) cu_rel_error_1(its_Error);
    its_Error = error;
  }
  // The result: the error recorded (null when none), handed to the caller.
  cu_error_t *take() {
    cu_error_t *error = its_Error;
    its_Error = nullptr;
    return error;
  }
  bool startUp() const { return its_StartUp; }

 private:
  const bool its_StartUp;
  cu_error_t *its_Error = nullptr;
};

// "0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x": the handle's two 16-bit words, then its four
// 32-bit words.
std::string handleText(const zv_resource_handle_t &handle);
