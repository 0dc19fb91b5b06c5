# The shipping build (yyjson embedded, warnings as errors) and every test,
# the ABI checks of the library file included.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}"
preset_build ci
yyjson_compiled_with build/ci "the stack protector" " UND __stack_chk_fail$"
preset_test ci
./build/ci/tools/kdauth-inspect --version >/dev/null
