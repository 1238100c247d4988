// Starts a registry test from an empty idle list whatever earlier tests parked: the fake
// clock is moved on by the expiry time until every parked entry has gone.
#pragma once

#include <gtest/gtest.h>

#include "registry/content_registry.h"
#include "support/test_os.h"

namespace orvane::test {

inline void DrainIdleList(FakeFacts& facts) {
  // Entries parked at later ticks than this test's clock expire on one round, those
  // parked up to one expiry time earlier on the next; a few rounds clear any order.
  for (int round = 0; round < 4 && IdleListCount() != 0; ++round) {
    facts.ticks += IDLE_EXPIRY_MS;
    ExpireIdle();
  }
  ASSERT_EQ(IdleListCount(), 0u);
}

}  // namespace orvane::test
