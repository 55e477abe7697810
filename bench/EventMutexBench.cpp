#include "EventMutex.h"

#include <benchmark/benchmark.h>

// Cost of one uncontended lock and unlock: the players take it for every frame.
static void BM_EventMutexUncontended(benchmark::State& state) {
    EventMutex mutex;
    for (auto _ : state) {
        EventMutexLock guard(&mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EventMutexUncontended);
