/*
 * Exercises a table that hands out integer handles for shared objects. The low 32 bits of a handle
 * name a slot and the bits above hold its generation, so a slot can be used again while old
 * handles to it stay dead. The tests add, find and remove entries on one thread, then repeat this
 * with several threads, through the locked Find and the lock-free FindUnowned.
 */
#include "platform/rtl/HandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using TTable = THandleTable<std::string>;
std::shared_ptr<std::string> Str(const char* s) { return std::make_shared<std::string>(s); }

TEST(HandleTable, HandlesAreGenerationCheckedIds) {
  TTable t;
  // Adding null stores nothing and answers 0, which therefore can stand for no handle.
  EXPECT_EQ(t.Add(nullptr), 0u);
  const uintptr_t a = t.Add(Str("a")), b = t.Add(Str("b"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(*t.Find(a), "a");
  EXPECT_EQ(*t.Find(b), "b");
  EXPECT_EQ(t.Count(), 2u);
  // Null, made-up and out-of-range handles find nothing.
  EXPECT_EQ(t.Find(0), nullptr);
  EXPECT_EQ(t.Find(a & 0xFFFFFFFFu), nullptr);  // generation 0
  // This keeps the generation of a but names a slot far beyond the two in use.
  EXPECT_EQ(t.Find(a + 1000), nullptr);
  EXPECT_EQ(t.Find(uintptr_t(0xFFFFFFFFu) << 32), nullptr);

  // A removed handle stays dead when its slot is reused; the new handle differs.
  EXPECT_EQ(*t.Remove(a), "a");
  EXPECT_EQ(t.Remove(a), nullptr);
  EXPECT_EQ(t.Find(a), nullptr);
  const uintptr_t c = t.Add(Str("c"));
  // The low halves match because c took over the slot of a; only the generation tells the two
  // handles apart.
  EXPECT_EQ(c & 0xFFFFFFFFu, a & 0xFFFFFFFFu);
  EXPECT_NE(c, a);
  EXPECT_EQ(t.Find(a), nullptr);
  EXPECT_EQ(*t.Find(c), "c");
  EXPECT_EQ(t.Count(), 2u);
}

TEST(HandleTable, RemoveIfDecidesWithTheLookup) {
  TTable t;
  const uintptr_t keep = t.Add(Str("keep")), drop = t.Add(Str("drop"));
  auto notKeep = [](const std::string& s) { return s != "keep"; };
  // When the predicate answers false, the entry stays and the result is null, just as for a handle
  // that is not found.
  EXPECT_EQ(t.RemoveIf(keep, notKeep), nullptr);
  EXPECT_NE(t.Find(keep), nullptr);
  EXPECT_EQ(*t.RemoveIf(drop, notKeep), "drop");
  EXPECT_EQ(t.Find(drop), nullptr);
}

TEST(HandleTable, RemovedObjectsLiveWhileHeldAndAreFreedOutsideTheTable) {
  TTable t;
  const uintptr_t h = t.Add(Str("x"));
  std::shared_ptr<std::string> held = t.Find(h);
  // The weak pointer sees when the string is freed without keeping it alive itself.
  std::weak_ptr<std::string> watch = held;
  {
    // The removed reference ends with this block, which leaves held as the last owner. If the
    // table had kept a reference, watch would not expire after the reset.
    auto out = t.Remove(h);
    EXPECT_EQ(out.get(), held.get());
  }
  EXPECT_EQ(*held, "x");
  held.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(HandleTable, SlotsWhoseGenerationsAreUsedUpAreRetired) {
  // The second template argument gives each slot three generations. The first Add uses one and the
  // loop two more, so the Add after the last Remove has to take a different slot.
  THandleTable<int, 3> t;
  const uintptr_t first = t.Add(std::make_shared<int>(1));
  std::set<uintptr_t> seen{first};
  uintptr_t h = first;
  for (int i = 0; i < 2; ++i) {
    t.Remove(h);
    h = t.Add(std::make_shared<int>(i));
    EXPECT_EQ(h & 0xFFFFFFFFu, first & 0xFFFFFFFFu);  // the slot is reused ...
    EXPECT_TRUE(seen.insert(h).second);
  }
  t.Remove(h);  // ... until its last generation, then never again
  const uintptr_t next = t.Add(std::make_shared<int>(9));
  EXPECT_NE(next & 0xFFFFFFFFu, first & 0xFFFFFFFFu);
  for (uintptr_t old : seen) EXPECT_EQ(t.Find(old), nullptr);
}

TEST(HandleTable, ForEachVisitsASnapshotAndMayChangeTheTable) {
  TTable t;
  std::vector<uintptr_t> hs;
  for (const char* s : {"a", "b", "c", "d"}) hs.push_back(t.Add(Str(s)));
  t.Remove(hs[1]);
  std::string order;
  t.ForEach([&](uintptr_t h, std::string& s) {
    order += s;
    EXPECT_EQ(t.Find(h).get(), &s);
    t.Remove(h);  // the callback may use the table
  });
  EXPECT_EQ(order, "acd");
  EXPECT_EQ(t.Count(), 0u);
}

// Slots live in chunks of growing size: every handle across the chunk boundaries is found, by the
// locked and the lock-free lookup alike, and made-up handles inside a made chunk find nothing.
TEST(HandleTable, HandlesAcrossChunksAreFoundByBothLookups) {
  TTable t;
  std::vector<uintptr_t> hs;
  for (int i = 0; i < 10000; ++i) hs.push_back(t.Add(std::make_shared<std::string>(std::to_string(i))));
  for (int i = 0; i < 10000; ++i) {
    // An empty table fills its slots in order, counting from 1, so entry 0 has index 1 and entry
    // 9999 has index 10000.
    ASSERT_EQ(hs[i] & 0xFFFFFFFFu, uintptr_t(i + 1));
    ASSERT_EQ(*t.Find(hs[i]), std::to_string(i)) << i;
    ASSERT_EQ(t.FindUnowned(hs[i]), t.Find(hs[i]).get()) << i;
  }
  const uintptr_t gen1 = uintptr_t(1) << 32;
  for (uintptr_t index : {uintptr_t(10001), uintptr_t(16319), uintptr_t(16320), uintptr_t(0xFFFFFFFFu)}) {
    EXPECT_EQ(t.Find(gen1 | index), nullptr) << index;
    EXPECT_EQ(t.FindUnowned(gen1 | index), nullptr) << index;
  }
  int visited = 0;
  t.ForEach([&](uintptr_t h, std::string& s) { EXPECT_EQ(s, std::to_string(visited++)) << h; });
  EXPECT_EQ(visited, 10000);
  // A removed slot in a later chunk is reused first.
  t.Remove(hs[9000]);
  EXPECT_EQ(t.FindUnowned(hs[9000]), nullptr);
  EXPECT_EQ(t.Add(Str("again")) & 0xFFFFFFFFu, hs[9000] & 0xFFFFFFFFu);
}

// The lock-free lookup reads slots while another thread adds and makes new chunks.
TEST(HandleTable, LockFreeLookupWhileChunksAreMade) {
  TTable t;
  // Sized before the reader starts, because growing the vector would move its elements while the
  // other thread reads them.
  std::vector<uintptr_t> hs(20000);
  std::atomic<int> published{0}, wrong{0};
  std::thread reader([&] {
    // The reader makes at least three passes, even if all 20000 entries are published before it
    // starts.
    for (int round = 0; published.load() < 20000 || round < 3; ++round) {
      // The acquire load pairs with the release store below: whoever reads n also sees the first n
      // handles and the slots written before them.
      const int n = published.load(std::memory_order_acquire);
      for (int i = 0; i < n; i += 7) {
        // The raw pointer owns nothing. It stays valid here because no entry is removed during the
        // test.
        const std::string* s = t.FindUnowned(hs[i]);
        if (!s || *s != std::to_string(i)) ++wrong;
      }
    }
  });
  for (int i = 0; i < 20000; ++i) {
    hs[i] = t.Add(std::make_shared<std::string>(std::to_string(i)));
    published.store(i + 1, std::memory_order_release);
  }
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(HandleTable, ThreadsAddFindAndRemoveConcurrently) {
  TTable t;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 2000; ++i) {
        // Values are unique across threads, for example 200005 for thread 2 at step 5, so a handle
        // that led to another thread's entry would show up as a wrong string.
        const std::string v = std::to_string(k * 100000 + i);
        const uintptr_t h = t.Add(std::make_shared<std::string>(v));
        auto found = t.Find(h);
        if (!found || *found != v) ++wrong;
        auto out = t.Remove(h);
        // The last lookup must fail even if another thread has already taken the freed slot, since
        // that use has a new generation.
        if (!out || *out != v || t.Find(h)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(t.Count(), 0u);
}

}  // namespace
