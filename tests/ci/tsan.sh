# clang with ThreadSanitizer: the whole suite, the thread stress test included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" clang libclang-rt-14-dev
preset_build tsan
preset_test tsan
