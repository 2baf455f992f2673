// BenchCompare for work that changes its input: each side's preparation (restoring the picture,
// running what the previous step left pending) runs untimed before it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/BenchSupport.h"

template <typename TPrepareOurs, typename TOurs, typename TPreparePeer, typename TPeer>
void BenchComparePrepared(benchmark::State& State, const std::string& PeerName, TPrepareOurs PrepareOurs, TOurs Ours,
                          TPreparePeer PreparePeer, TPeer Peer) {
  double ours = 1e9, peer = 1e9;
  for (auto _ : State) {
    PrepareOurs();
    const double a = ThreadCpuSeconds();
    Ours();
    const double b = ThreadCpuSeconds();
    PreparePeer();
    const double c = ThreadCpuSeconds();
    Peer();
    const double d = ThreadCpuSeconds();
    ours = std::min(ours, b - a);
    peer = std::min(peer, d - c);
    State.SetIterationTime(b - a);
  }
  State.counters["ours_ms"] = ours * 1e3;
  State.counters[PeerName + "_ms"] = peer * 1e3;
  State.counters["ratio"] = ours / peer;
}
