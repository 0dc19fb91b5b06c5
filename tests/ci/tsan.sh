# clang with ThreadSanitizer: the whole suite, the thread stress test included.
set -euo pipefail
source tests/ci/lib.sh
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1
preset_build tsan
preset_test tsan
