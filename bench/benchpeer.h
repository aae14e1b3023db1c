#ifndef BENCHPEER_H
#define BENCHPEER_H

#include <benchmark/benchmark.h>

#include <string>

// Times our code and its peer in each iteration, alternating which runs
// first so that neither always finds the caches warm. The iteration time is
// ours; the counters give the peer's mean time (in seconds times `unit`)
// and "ratio", our time over the peer's. Each callable returns seconds.
template <typename Own, typename Peer>
void againstPeer(benchmark::State& state, Own own, Peer peer, const std::string& peerCounter,
                 double unit)
{
    double ownTotal = 0;
    double peerTotal = 0;
    bool ownFirst = true;
    for (auto _ : state) {
        double seconds = 0;
        if (ownFirst) {
            seconds = own();
            peerTotal += peer();
        } else {
            peerTotal += peer();
            seconds = own();
        }
        ownFirst = !ownFirst;
        ownTotal += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters[peerCounter] = peerTotal * unit / double(state.iterations());
    state.counters["ratio"] = ownTotal / peerTotal;
}

#endif
