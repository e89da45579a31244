// Several threads take turns under one engine lock with one Request part: the per-thread
// pools are those of the Request part current for the process, whichever thread runs the
// engine work, and blocks taken on one thread are given back on another.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/tests/TestParts.h"

namespace {

using Structure = TestGlobPart<20>;
using Request = TestThrdPart<21>;

struct Obj {
  void *word;
};

// A short-lived object of one engine call, from the Request part's class pool.
struct Scratch : ZelThrdClassPool<Request, Scratch, 16>::Element {
  explicit Scratch(int v) : value(v) {}
  int value;
  void *pad[3];
};

using RequestSet = ZelThrdPoolPtrSet<Obj *, Request, 64, 8, 16, 4>;
using StructureSet = ZelGlobPoolPtrSet<Obj *, Structure, 32, 8, 32, 8>;

constexpr int THREADS = 4;
constexpr int ROUNDS = 60;
constexpr int PER_TURN = 300;

// The engine's state, touched only while the engine lock is held.
struct Engine {
  std::recursive_mutex lock;  // recursive: engine work also runs inline under the lock
  StructureSet model;
  std::vector<Scratch *> handedOver;
  std::vector<Obj> objects = std::vector<Obj>(THREADS * PER_TURN);
};

// One turn of engine work on whatever thread holds the lock.
void engineWork(Engine &engine, int thread, int round) {
  std::lock_guard<std::recursive_mutex> outer(engine.lock);
  // Objects created on another thread's turn are released on this one.
  for (Scratch *scratch : engine.handedOver) {
    EXPECT_EQ(scratch->value % THREADS, (thread + THREADS - 1) % THREADS);
    delete scratch;
  }
  engine.handedOver.clear();

  RequestSet selection;
  Obj *mine = &engine.objects[static_cast<std::size_t>(thread) * PER_TURN];
  for (int i = 0; i < PER_TURN; ++i) selection.add(mine + i);
  {
    std::lock_guard<std::recursive_mutex> inner(engine.lock);
    RequestSet copy(selection);
    EXPECT_EQ(copy.numberOfElements(), static_cast<unsigned>(PER_TURN));
  }
  if (round % 2 == 0) {
    for (int i = 0; i < PER_TURN; ++i) engine.model.add(mine + i);
  } else {
    for (int i = 0; i < PER_TURN; ++i) EXPECT_TRUE(engine.model.remove(mine + i));
  }
  for (int i = 0; i < 8; ++i) engine.handedOver.push_back(new Scratch(round * THREADS + thread));
}

TEST(PoolsConcurrencyTest, ThreadsTakeTurnsUnderTheEngineLockWithOneRequestPart) {
  Structure::Object structure;
  Request::Object request;
  Engine engine;

  std::mutex turnMutex;
  std::condition_variable turnChanged;
  int turn = 0;
  bool stalled = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        std::unique_lock<std::mutex> waiting(turnMutex);
        if (!turnChanged.wait_for(waiting, std::chrono::seconds(30), [&] { return stalled || turn % THREADS == t; }) ||
            stalled) {
          stalled = true;
          turnChanged.notify_all();
          return;
        }
        waiting.unlock();
        engineWork(engine, t, round);
        waiting.lock();
        ++turn;
        turnChanged.notify_all();
      }
    });
  }
  for (auto &thread : threads) thread.join();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(turn, THREADS * ROUNDS);

  std::lock_guard<std::recursive_mutex> held(engine.lock);
  for (Scratch *scratch : engine.handedOver) delete scratch;
  engine.handedOver.clear();
  EXPECT_TRUE(engine.model.isEmpty());
  engine.model.removeAll();
  EXPECT_EQ(request.numberOfPoolSegments(), 0u);
}

}  // namespace
