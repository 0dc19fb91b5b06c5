# yyjson 0.12 as a shared library: the same behavioural tests.
set -euo pipefail
source tests/ci/lib.sh
preset_build compat
preset_test compat
