// The error-log templates of the daemon: label, description and detail fields, with
// their texts by number in set 2 of "VEK.Ombrel.cat".
#include "daemon/support/OmbrelSysMsg.h"

namespace {

// Text numbers in these tables count within this set, so number 1 here is unrelated to message
// 3174-001 of set 1.
constexpr uint32_t SET = 2;

// The number in a DETAILS name is the index of the template that uses it: DETAILS_2 belongs to row
// 2 of fc_errtbl_Ombrel. Keep the two in step when rows move.
const fc_detail_t DETAILS_2[] = {
    {10, SET, 13, "Check if this message is displayed from the log msg. ", FC_DETAIL_NUMBER},
};
const fc_detail_t DETAILS_3[] = {
    {4, SET, 18, "Node number = ", FC_DETAIL_NUMBER},
};
const fc_detail_t DETAILS_4[] = {
    {4, SET, 23, "Node number = ", FC_DETAIL_NUMBER},
};
// Only row 6 names the new master; row 5 needs no field, because there the new master is this
// node.
const fc_detail_t DETAILS_6[] = {
    {4, SET, 32, "Node number of the new master = ", FC_DETAIL_NUMBER},
};
// Two fields, this node first and the master second. If log_sysmsg2 supplies them as two
// SYSMSG_INT values, they take bytes 0 to 3 and 4 to 7 in the order of the call.
const fc_detail_t DETAILS_7[] = {
    {4, SET, 37, "My node number = ", FC_DETAIL_NUMBER},
    {4, SET, 38, "; Master node number = ", FC_DETAIL_NUMBER},
};
// Uses the same text numbers as DETAILS_7, 37 and 38, just as rows 7 and 8 share 33. A changed
// catalogue text therefore affects both templates, and the default texts here should stay equal
// too.
const fc_detail_t DETAILS_8[] = {
    {4, SET, 37, "My node number = ", FC_DETAIL_NUMBER},
    {4, SET, 38, "; Master node number = ", FC_DETAIL_NUMBER},
};
const fc_detail_t DETAILS_11[] = {
    {4, SET, 55, "Error id ", FC_DETAIL_NUMBER},
};
const fc_detail_t DETAILS_12[] = {
    {4, SET, 59, "GS_JOIN_RETRY_COUNT  ", FC_DETAIL_NUMBER},
};
// Templates 17 to 20 share the description "daemon is exiting", so the reason stands in the label
// of the detail field. That label is what tells these four entries apart for a reader of the log.
const fc_detail_t DETAILS_17[] = {
    {80, SET, 75, "Exit reason: Our install version (IVN) is incompatible to the current active version (AVN). ", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_18[] = {
    {80, SET, 79, "Exit reason: Our install version (IVN) is lower than the current active version (AVN). ", FC_DETAIL_TEXT},
};
// Compares the local registry's active version with the install version; DETAILS_20 compares it
// with the group state value instead.
const fc_detail_t DETAILS_19[] = {
    {80, SET, 83, "Exit reason: Our local registry active version (AVN) is higher than our install version (IVN).", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_20[] = {
    {80, SET, 87, "Exit reason: Our local registry active version (AVN) is higher than group state value (GAVN).", FC_DETAIL_TEXT},
};
// Templates 21 to 25 carry the same label under five text numbers, 91 to 107 in steps of four. The
// kind of problem is told by the template's description, the field only by which file.
const fc_detail_t DETAILS_21[] = {
    {80, SET, 91, "Publisher configuration file name: ", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_22[] = {
    {80, SET, 95, "Publisher configuration file name: ", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_23[] = {
    {80, SET, 99, "Publisher configuration file name: ", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_24[] = {
    {80, SET, 103, "Publisher configuration file name: ", FC_DETAIL_TEXT},
};
const fc_detail_t DETAILS_25[] = {
    {80, SET, 107, "Publisher configuration file name: ", FC_DETAIL_TEXT},
};
// Row 27 concerns one publisher and names it; row 26 is about all publishers and so has no field.
const fc_detail_t DETAILS_27[] = {
    {80, SET, 114, "Publisher name: ", FC_DETAIL_TEXT},
};

}  // namespace

// Callers select a row by its position, so the order must match OmbrelSysMsgId: SYSMSG_STOPPED is
// 11 and gives OMBREL_3174_402_ER. For rows 9 to 20 the label number is the index plus 391, for
// rows 21 to 27 the index plus 479. The count before each details pointer must equal the rows of
// that array, 2 for DETAILS_7 and 0 with a null pointer. A template's detail texts are numbered
// after its description, as in 52 and 55 for row 11, with the next row starting at 56.
const fc_template_t fc_errtbl_Ombrel[OMBREL_TEMPLATE_COUNT] = {
    {0, "OMBREL_INFO_0_ST", SET, 1,
     "VEK.Ombrel daemon has started. ",
     0, nullptr},
    {0, "OMBREL_INFO_1_ST", SET, 5,
     "VEK.Ombrel daemon is stopped.",
     0, nullptr},
    {0, "OMBREL_INFO_2_ST", SET, 9,
     "Generic template msg - the messages is just to test FFDC under Linux - this message should be displayed.",
     1, DETAILS_2},
    {0, "OMBREL_INFO_3_ST", SET, 14,
     "A new member has joined.",
     1, DETAILS_3},
    {0, "OMBREL_INFO_4_ST", SET, 19,
     "A  member has left.",
     1, DETAILS_4},
    {0, "OMBREL_INFO_5_ST", SET, 24,
     "Master has left, this node is now the master.",
     0, nullptr},
    {0, "OMBREL_INFO_6_ST", SET, 28,
     "Master has left, a new master has taken over.",
     1, DETAILS_6},
    {0, "OMBREL_INFO_7_ST", SET, 33,
     "This node has joined the VEK.Ombrel group.",
     2, DETAILS_7},
    {0, "OMBREL_INFO_8_ST", SET, 33,
     "This node has joined the VEK.Ombrel group.",
     2, DETAILS_8},
    {0, "OMBREL_3174_400_ER", SET, 45,
     "Resource manager asynchronous error.",
     0, nullptr},
    {0, "OMBREL_3174_401_ER", SET, 49,
     "VEK.Ombrel daemon exiting - cluster is running in IW mode.",
     0, nullptr},
    {0, "OMBREL_3174_402_ER", SET, 52,
     "VEK.Ombrel daemon stopped by SRC command or exiting due to an error condition .",
     1, DETAILS_11},
    {0, "OMBREL_3174_403_ER", SET, 56,
     "Internal error - GS_JOIN_RETRY_COUNT exceeded limit .",
     1, DETAILS_12},
    {0, "OMBREL_3174_404_ER", SET, 60,
     "Internal error - Group Services(GS) has died abruptly.",
     0, nullptr},
    {0, "OMBREL_3174_405_ER", SET, 63,
     "VEK.Ombrel group has been dissolved .",
     0, nullptr},
    {0, "OMBREL_3174_406_ER", SET, 66,
     "Received an EXPEL-PROTOCOL, stopping VEK.Ombrel daemon .",
     0, nullptr},
    {0, "OMBREL_3174_407_ER", SET, 69,
     "Received an RC_NOGO return code from KARV, There may be a configuration error.",
     0, nullptr},
    {0, "OMBREL_3174_408_ER", SET, 72,
     "VEK.Ombrel daemon is exiting. ",
     1, DETAILS_17},
    {0, "OMBREL_3174_409_ER", SET, 76,
     "VEK.Ombrel daemon is exiting. ",
     1, DETAILS_18},
    {0, "OMBREL_3174_410_ER", SET, 80,
     "VEK.Ombrel daemon is exiting. ",
     1, DETAILS_19},
    {0, "OMBREL_3174_411_ER", SET, 84,
     "VEK.Ombrel daemon is exiting. ",
     1, DETAILS_20},
    {0, "OMBREL_3174_500_ER", SET, 88,
     "VEK.Ombrel publisher configuration file syntax error.",
     1, DETAILS_21},
    {0, "OMBREL_3174_501_ER", SET, 92,
     "VEK.Ombrel publisher configuration file not found.",
     1, DETAILS_22},
    {0, "OMBREL_3174_502_ER", SET, 96,
     "VEK.Ombrel publisher shared library load error.",
     1, DETAILS_23},
    {0, "OMBREL_3174_503_ER", SET, 100,
     "VEK.Ombrel publisher MOK YRN configuration problem.",
     1, DETAILS_24},
    {0, "OMBREL_3174_504_ER", SET, 104,
     "VEK.Ombrel publisher MOK YRN configuration file not found.",
     1, DETAILS_25},
    {0, "OMBREL_3174_505_ER", SET, 108,
     "VEK.Ombrel publisher configuration causes problems and all publishers will be disabled when the VEK.Ombrel restarts. Fix the problem with the publisher configuration files and enable the publishers by using the 'qelctrl -e <publisher>' command.",
     0, nullptr},
    {0, "OMBREL_3174_506_ER", SET, 111,
     "One VEK.Ombrel publisher caused problems and is now disabled. Fix the problem with the publisher configuration files and enable this publisher by using the 'qelctrl -e <publisher>' command.",
     1, DETAILS_27},
};
