# clang with AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" clang libclang-rt-14-dev
preset_build asan
yyjson_compiled_with build/asan "AddressSanitizer and UndefinedBehaviorSanitizer" \
  " UND __asan_report_(load|store)" " UND __ubsan_handle_"
preset_test asan
