// The publishing framework reads the daemon's own message texts once linked.
#include <gtest/gtest.h>

#include "daemon/engineq/PublisherLink.h"
#include "daemon/support/OmbrelMessages.h"
#include "event/publisher/PublisherSupport.h"

TEST(PublisherLink, ThePublisherUsesTheDaemonsTexts) {
  linkPublisherToDaemon();
  for (int n : {118, 153, 177}) EXPECT_STREQ(publisher_msg(n), cu_mesgtbl_Ombrel_set[n]);
  EXPECT_STREQ(publisher_msg(178), OMBREL_BAD_MESSAGE_TEXT);
  publisher_setHost({});
}
