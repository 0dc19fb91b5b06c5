/*
 * Google Benchmark program: every case of bench_cases.h (the exports, the
 * floor, the peers), and the session policy of the typical token on 1, 2, 4,
 * 8 and nproc threads. For looking at; nothing here is a pass/fail gate.
 *
 *   kdauth-bench [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS] ...
 */
#include <sched.h>
#include <stdio.h>

#include <benchmark/benchmark.h>

#include "bench_cases.h"

namespace {

void run_case(benchmark::State &state, const bench_case *c) {
    for (auto _ : state) c->run();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (c->bytes) state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->bytes));
}

void emit_context(const char *key, const char *value) { benchmark::AddCustomContext(key, value); }

int online_cpus() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

}  // namespace

int main(int argc, char **argv) {
    bench_init();
    if (const char *bad = bench_self_check()) {
        fprintf(stderr, "kdauth-bench: %s\n", bad);
        return 1;
    }
    bench_describe(emit_context);

    size_t n = 0;
    const bench_case *cases = bench_cases(&n);
    for (size_t i = 0; i < n; i++) benchmark::RegisterBenchmark(cases[i].name, run_case, &cases[i]);

    /* Calls per second across threads: items_per_second over wall time. */
    const bench_case *policy = bench_find("BM_session_policy_json/typical");
    auto *threads = benchmark::RegisterBenchmark("BM_threads/session_policy_json/typical",
                                                 run_case, policy);
    threads->UseRealTime();
    int nproc = online_cpus();
    for (int t : {1, 2, 4, 8}) threads->Threads(t);
    if (nproc > 8) threads->Threads(nproc);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
