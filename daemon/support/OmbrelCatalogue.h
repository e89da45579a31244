#pragma once
// The daemon's message catalogue "VEK.Ombrel.cat": its built-in texts of set 1 by message
// number (ids "3174-nnn") and the process-wide descriptor. extpublisher carries the same.
#include <nl_types.h>

#include <cstdint>

inline constexpr const char *OMBREL_CATALOGUE = "VEK.Ombrel.cat";
inline constexpr int32_t OMBREL_MESSAGE_SET = 1;
inline constexpr int32_t OMBREL_MESSAGE_COUNT = 178;
inline constexpr const char *OMBREL_BAD_MESSAGE_TEXT = "Bad message id for message set Ombrel_set";

// Default texts by message number; 0 is reserved, and numbers without a message of their
// own (112, 115) carry the bad-id text.
extern "C" const char *const cu_mesgtbl_Ombrel_set[OMBREL_MESSAGE_COUNT];
// The text of a message number outside 1 to 177 (OMBREL_BAD_MESSAGE_TEXT).
extern "C" const char *const cu_badid_Ombrel_set;

// The catalogue opened by open_catfile; (nl_catd)-1 until then or when it cannot be opened.
extern "C" nl_catd rmd_catd;

// Opens "VEK.Ombrel.cat" for the language of the environment into rmd_catd and returns it.
extern "C" nl_catd open_catfile();

// The default text of a message number: its entry for 1 to 177, else the bad-id text.
const char *ombrelDefaultText(int msgNumber);
