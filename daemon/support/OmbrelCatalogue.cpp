/*
 * Opens the message catalogue into a process-wide descriptor and looks up built-in texts,
 * answering numbers outside 1 to 177 with the bad-id text.
 */
#include "daemon/support/OmbrelCatalogue.h"

#include "platform/base/Catalogue.h"

const char *const cu_badid_Ombrel_set = OMBREL_BAD_MESSAGE_TEXT;

nl_catd rmd_catd = reinterpret_cast<nl_catd>(-1);

nl_catd open_catfile() {
  rmd_catd = dorv_base::catalogueOpen(OMBREL_CATALOGUE);
  return rmd_catd;
}

const char *ombrelDefaultText(int msgNumber) {
  if (msgNumber < 1 || msgNumber >= OMBREL_MESSAGE_COUNT) return cu_badid_Ombrel_set;
  return cu_mesgtbl_Ombrel_set[msgNumber];
}
