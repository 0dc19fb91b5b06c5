# clang with AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
preset_build asan
preset_test asan
