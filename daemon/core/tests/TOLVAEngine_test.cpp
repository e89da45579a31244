// The master's start of the engine while the engine queue has no bridge: the queue thread
// announces itself, the start work is dropped and nothing blocks.
#include <gtest/gtest.h>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "event/publisher/TolvaPublisher.h"

TEST(TOLVAEngine, StartWithoutBridgeDoesNotBlock) {
  KARVQ queue;
  gpKARVQ = &queue;
  gKARVQ = false;
  {
    TOLVA tolva;
    tolva.setAutomation(0);
    tolva.startEngine(true);
    EXPECT_TRUE(gKARVQ);
    EXPECT_FALSE(queue.enabled());
    EXPECT_EQ(queue.pending(), 0u);
    tolva.startEngine(true);
    tolva.startEngine(false);
    EXPECT_EQ(queue.pending(), 0u);
  }
  gpKARVQ = nullptr;
  gKARVQ = false;
}

TEST(TOLVAEngine, PublisherThreadStartsWithTheEngineAndStopsWithTheObject) {
  KARVQ queue;
  TolvaPublisher publisher(&queue);
  gpKARVQ = &queue;
  gpPubM = &publisher;
  gKARVQ = true;
  {
    TOLVA tolva;
    tolva.setAutomation(1);
    tolva.startEngine(true);
  }  // the object stops the publisher and waits for its thread
  gpPubM = nullptr;
  gpKARVQ = nullptr;
  gKARVQ = false;
}
