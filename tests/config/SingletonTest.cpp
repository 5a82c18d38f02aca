/*
 * Checks the life cycle of reference-counted singletons: the first request creates and initialises
 * the instance, further ones only raise its count, and the last release finishes and destroys it.
 * Two small subclasses record these steps in static counters, which outlive the instances and are
 * therefore reset at the start of each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "uSingleton.h"

namespace {

struct TCounts {
  int Inits = 0, Dones = 0, Destroyed = 0;
};

class TCountedSingleton : public TSingleton {
 public:
  static TCounts Counts;
  ~TCountedSingleton() override { ++Counts.Destroyed; }

 protected:
  void Init() override { ++Counts.Inits; }
  void Done() override { ++Counts.Dones; }

 private:
  // The constructor is private, so TSingleton needs friendship to create the instance.
  friend class TSingleton;
  TCountedSingleton() = default;
};
TCounts TCountedSingleton::Counts;

class TFailingSingleton : public TSingleton {
 public:
  static int Attempts;

 protected:
  void Init() override {
    // The attempt is counted before the throw, so only the first one after a reset fails.
    if (++Attempts == 1) throw std::runtime_error("init failed");
  }

 private:
  friend class TSingleton;
  TFailingSingleton() = default;
};
int TFailingSingleton::Attempts = 0;

}  // namespace

TEST(Singleton, RefCountingAndOneInitAndDone) {
  TCountedSingleton::Counts = {};
  // Counts are compared with this starting value, as other singletons may already exist in the
  // process.
  const int before = TSingleton::InstanceCount();

  auto* first = TSingleton::NewInstance<TCountedSingleton>();
  auto* second = TSingleton::NewInstance<TCountedSingleton>();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(TCountedSingleton::Counts.Inits, 1);
  EXPECT_EQ(TSingleton::InstanceCount(), before + 1);
  EXPECT_NE(first->ClassName().find("TCountedSingleton"), std::string::npos);

  TSingleton::FreeInstance(first);
  // first and second are the same object, so it is still alive here and can be asked through the
  // other pointer.
  EXPECT_EQ(second->RefCount(), 1);
  EXPECT_EQ(TCountedSingleton::Counts.Dones, 0);

  TSingleton::FreeInstance(second);
  EXPECT_EQ(TCountedSingleton::Counts.Dones, 1);
  EXPECT_EQ(TCountedSingleton::Counts.Destroyed, 1);
  EXPECT_EQ(TSingleton::InstanceCount(), before);

  // After the last release the next request makes a fresh instance.
  auto* third = TSingleton::NewInstance<TCountedSingleton>();
  EXPECT_EQ(third->RefCount(), 1);
  EXPECT_EQ(TCountedSingleton::Counts.Inits, 2);
  TSingleton::FreeInstance(third);
}

TEST(Singleton, FailedInitLeavesNothingBehind) {
  TFailingSingleton::Attempts = 0;
  const int before = TSingleton::InstanceCount();
  EXPECT_THROW(TSingleton::NewInstance<TFailingSingleton>(), std::runtime_error);
  EXPECT_EQ(TSingleton::InstanceCount(), before);

  // The next request makes and initialises a fresh instance.
  auto* made = TSingleton::NewInstance<TFailingSingleton>();
  EXPECT_EQ(TFailingSingleton::Attempts, 2);
  EXPECT_EQ(made->RefCount(), 1);
  TSingleton::FreeInstance(made);
}

TEST(Singleton, ReleaseInstancesFreesLeftoversOnce) {
  TCountedSingleton::Counts = {};
  TSingleton::NewInstance<TCountedSingleton>();
  TSingleton::NewInstance<TCountedSingleton>();
  TSingleton::NewInstance<TCountedSingleton>();
  // Three references are open, yet Done and the destructor each run once: leftovers are freed per
  // instance, not per reference.
  TSingleton::ReleaseInstances();
  EXPECT_EQ(TSingleton::InstanceCount(), 0);
  EXPECT_EQ(TCountedSingleton::Counts.Dones, 1);
  EXPECT_EQ(TCountedSingleton::Counts.Destroyed, 1);
}
