# clang with ThreadSanitizer: the whole suite, the thread stress test included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
preset_build tsan
preset_test tsan
