// The thread pool and the thread-count rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/hypxutils_threads.h"
#include "core/pxsettings.h"

namespace {

class Threads : public ::testing::Test {
 protected:
  void TearDown() override { FreeGlobalSettings(); }  // the next test gets the defaults again
};

TEST_F(Threads, ChooseThreadCountFollowsTheSettings) {
  const int32_t cores = GetProcessorCoreCount();
  ASSERT_GE(cores, 1);
  EXPECT_EQ(GlobalSettingsInstance()->FProcessorCoreCount, cores);  // counted once, kept
  const int32_t many = std::min(4, cores);
  struct Case {
    int32_t width, height, max_threads, core_count, expected;
  } cases[] = {
      {200, 300, 4, -1, 1},                // 60,000 pixels: below the threshold
      {256, 256, 4, -1, many},             // 65,536 pixels: threaded
      {100000, 100000, 4, -1, many},       // 10^10 pixels: no overflow
      {256, 256, 4, 2, 2},                 // a machine reporting 2 cores
      {4000, 4000, 1, 8, 1},               // FMaxThreads 1
      {4000, 4000, 0, 8, 1},               // below 1: still one unit
      {4000, 4000, -3, 8, 1},
      {4000, 4000, 16, 6, 6},
  };
  for (const Case& c : cases) {
    TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
    s->FMaxThreads = c.max_threads;
    s->FProcessorCoreCount = c.core_count == -1 ? cores : c.core_count;
    EXPECT_EQ(ChooseThreadCount(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
  GlobalSettingsInstance()->FMultiThreadMinPixels = 10;
  GlobalSettingsInstance()->FMaxThreads = 4;
  GlobalSettingsInstance()->FProcessorCoreCount = 4;
  EXPECT_EQ(ChooseThreadCount(3, 3), 1);
  EXPECT_EQ(ChooseThreadCount(5, 2), 4);
}

// Adds Value to Sum on whichever thread runs it; counts live executors.
std::atomic<int> g_live{0};

class TAddExecutor : public TPXExecutor {
 public:
  TAddExecutor(bool Threaded, std::atomic<int64_t>& Sum, int64_t Value, bool Throw = false)
      : TPXExecutor(Threaded), sum_(Sum), value_(Value), throw_(Throw) {
    ++g_live;
  }
  ~TAddExecutor() override { --g_live; }
  void Execute() override {
    ran_on = std::this_thread::get_id();
    if (throw_) throw std::runtime_error("unit " + std::to_string(value_));
    sum_ += value_;
  }
  std::thread::id ran_on;

 private:
  std::atomic<int64_t>& sum_;
  int64_t value_;
  bool throw_;
};

TEST_F(Threads, InlineExecutorRunsBeforeAddReturns) {
  std::atomic<int64_t> sum{0};
  TPXThreadPool pool;
  auto e = std::make_unique<TAddExecutor>(false, sum, 5);
  TAddExecutor* raw = e.get();
  EXPECT_FALSE(raw->Threaded());
  pool.Add(std::move(e));
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(raw->ran_on, std::this_thread::get_id());
  pool.WaitAll();
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(g_live, 0);
  // An inline unit's exception comes out of Add.
  EXPECT_THROW(pool.Add(std::make_unique<TAddExecutor>(false, sum, 1, true)), std::runtime_error);
  pool.WaitAll();
  EXPECT_EQ(g_live, 0);
  pool.WaitAll();  // empty: nothing
}

TEST_F(Threads, ThreadedExecutorsAreJoinedAndFreed) {
  std::atomic<int64_t> sum{0};
  TPXThreadPool pool;
  for (int round = 0; round < 2; ++round) {  // the pool is reusable
    for (int i = 1; i <= 8; ++i) pool.Add(std::make_unique<TAddExecutor>(true, sum, i));
    EXPECT_EQ(pool.Count(), 8);
    pool.WaitAll();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(g_live, 0);
  }
  EXPECT_EQ(sum, 72);
}

TEST_F(Threads, ThreadedExceptionComesOutOfWaitAll) {
  std::atomic<int64_t> sum{0};
  TPXThreadPool pool;
  pool.Add(std::make_unique<TAddExecutor>(true, sum, 1));
  pool.Add(std::make_unique<TAddExecutor>(true, sum, 2, true));
  pool.Add(std::make_unique<TAddExecutor>(true, sum, 3, true));
  pool.Add(std::make_unique<TAddExecutor>(true, sum, 4));
  try {
    pool.WaitAll();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unit 2");  // the first in list order
  }
  EXPECT_EQ(sum, 5);  // the other units still ran
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(pool.Count(), 0);
  // A pool destroyed with a failed unit neither raises nor leaks.
  {
    TPXThreadPool other;
    other.Add(std::make_unique<TAddExecutor>(true, sum, 9, true));
  }
  EXPECT_EQ(g_live, 0);
}

// Queued units: every item exactly once, in contiguous units of at least the minimum (the last
// may be shorter), the first unit and Main only on the calling thread; Waiting runs there too,
// and at least once whenever a unit finished on another thread; a failing unit's exception
// reaches the caller whichever thread ran it.
TEST_F(Threads, QueuedUnitsCoverEveryItemOnce) {
  struct TCase { int32_t Count, Workers, MinUnit; };
  for (const TCase& c : {TCase{1000, 4, 16}, TCase{37, 8, 16}, TCase{5, 3, 1}, TCase{100, 1, 7}, TCase{64, 4, 16}}) {
    SCOPED_TRACE(c.Count);
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.Count));
    std::atomic<bool> mainElsewhere{false}, shortUnit{false}, firstElsewhere{false};
    std::atomic<int> elsewhere{0};
    int waiting = 0;
    bool waitingElsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    RunUnitsOnPool(
        c.Count, c.Workers, c.MinUnit,
        [&](int32_t First, int32_t Number, bool Main) {
          const bool here = std::this_thread::get_id() == caller;
          if (Main != here) mainElsewhere = true;
          if (First == 0 && !here) firstElsewhere = true;
          if (Number < std::min(c.MinUnit, c.Count) && First + Number != c.Count) shortUnit = true;
          for (int32_t k = First; k < First + Number; ++k) ++seen[static_cast<size_t>(k)];
          if (!here) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the caller gets to wait
            ++elsewhere;
          }
        },
        [&] {
          ++waiting;
          waitingElsewhere |= std::this_thread::get_id() != caller;
        });
    EXPECT_FALSE(mainElsewhere);
    EXPECT_FALSE(firstElsewhere);
    EXPECT_FALSE(shortUnit);
    EXPECT_FALSE(waitingElsewhere);
    EXPECT_EQ(waiting > 0, elsewhere > 0);
    EXPECT_LE(waiting, elsewhere.load());
    for (const auto& v : seen) ASSERT_EQ(v, 1);
  }
  for (bool onCaller : {false, true}) {
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_THROW(RunUnitsOnPool(400, 4, 10,
                                [&](int32_t, int32_t, bool) {
                                  if ((std::this_thread::get_id() == caller) == onCaller) throw std::runtime_error("unit");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // all take part
                                }),
                 std::runtime_error);
  }
  // An exception of Waiting reaches the caller after the others are joined.
  EXPECT_THROW(RunUnitsOnPool(
                   400, 4, 10,
                   [&](int32_t, int32_t, bool) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                   [] { throw std::runtime_error("waiting"); }),
               std::runtime_error);
}

// Workers outlive the pools: later units run on threads that ran earlier ones.
TEST_F(Threads, WorkersAreReused) {
  static thread_local int unitsHere = 0;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> most{0};
  for (int round = 0; round < 20; ++round) {
    RunBandsOnPool(4, 4, [&](int32_t, int32_t, bool) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::this_thread::get_id() == caller) return;
      const int n = ++unitsHere;
      int m = most;
      while (n > m && !most.compare_exchange_weak(m, n)) {}
    });
  }
  EXPECT_GT(most, 1);
}

// Units that run pools of their own, three deep, on more units than cores: every item once, no
// deadlock, and an exception deep inside reaches the outer caller.
TEST_F(Threads, NestedPoolsFinish) {
  for (int round = 0; round < 5; ++round) {
    std::atomic<int64_t> sum{0};
    RunBandsOnPool(8, 8, [&](int32_t First, int32_t Number, bool) {
      for (int32_t b = First; b < First + Number; ++b)
        RunUnitsOnPool(64, 4, 4, [&](int32_t F, int32_t N, bool) {
          RunBandsOnPool(N, 3, [&](int32_t f, int32_t n, bool) {
            for (int32_t k = F + f; k < F + f + n; ++k) sum += k;
          });
        });
    });
    EXPECT_EQ(sum, 8 * (63 * 64 / 2));
  }
  EXPECT_THROW(RunBandsOnPool(8, 8,
                              [&](int32_t First, int32_t, bool) {
                                RunUnitsOnPool(40, 4, 2, [&](int32_t F, int32_t, bool) {
                                  if (First == 5 && F >= 20) throw std::runtime_error("deep");
                                });
                              }),
               std::runtime_error);
}

// Set in a forked child: what only the parent's other threads referred to looks leaked there, so
// the leak check at its exit would fail it for nothing.
bool g_forked_child = false;

}  // namespace

extern "C" int __lsan_is_turned_off() { return g_forked_child ? 1 : 0; }

namespace {

// A child process made after the workers exist has none of them: its pools still finish, and it
// ends through exit without waiting for the parent's workers.
TEST_F(Threads, ForkedChildRunsPoolsAndExits) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child of a threaded process";
#endif
  // All four bands wait for each other, so the three workers run at once: every worker started
  // for them has finished starting (and allocating) before the fork. A child made while a worker
  // still allocates could inherit the sanitizer allocator's lock held.
  std::mutex lock;
  std::condition_variable all;
  int32_t inFlight = 0;
  bool met = true;
  std::atomic<int64_t> sum{0};
  RunBandsOnPool(4, 4, [&](int32_t First, int32_t, bool) {
    std::unique_lock<std::mutex> guard(lock);
    if (++inFlight == 4) all.notify_all();
    if (!all.wait_for(guard, std::chrono::seconds(60), [&] { return inFlight == 4; })) met = false;
    sum += First;
  });
  ASSERT_TRUE(met) << "the bands did not run at once";
  ASSERT_EQ(sum, 6);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    g_forked_child = true;
    std::atomic<int64_t> s{0};
    RunBandsOnPool(100, 4, [&](int32_t First, int32_t Number, bool) {
      for (int32_t k = First; k < First + Number; ++k) s += k;
    });
    std::exit(s == 4950 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
