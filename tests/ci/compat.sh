# yyjson 0.12 as a shared library: the same behavioural tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" dpkg
preset_build compat
preset_test compat
