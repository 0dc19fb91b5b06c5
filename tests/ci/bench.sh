# Benchmarks, smoke run: build the bench preset, run every benchmark for a few
# iterations and every driver case once, to prove they build and run. No
# timing is ever compared here; the figures come from bench/callgrind.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages cmake ninja-build g++ binutils xz-utils libbenchmark-dev libjwt-dev libcpp-jwt-dev
# the benchmarks need none of the unit tests
preset_build bench -DKDAUTH_BUILD_TESTS=OFF
bin=build/bench/bench
# benchmark 1.7.1 takes the minimum time in seconds, as a plain number
"$bin/kdauth-bench" --benchmark_min_time=0.001 >build/bench.smoke.log 2>&1 \
  || { cat build/bench.smoke.log; exit 1; }
grep -c '^BM_' build/bench.smoke.log | xargs echo "benchmarks run:"
n=0
while read -r c; do
  "$bin/kdauth-bench-driver" "$c" 2
  "$bin/kdauth-bench-driver-allocs" "$c" 2 >/dev/null
  n=$((n + 1))
done < <("$bin/kdauth-bench-driver" --list)
echo "driver cases run: $n"
