# Allocation failure: every allocation of every export failed in turn
# (only the k-th, then from the k-th on), checked for crashes, leaks and the
# promised outcome. Not part of the sanitizer builds, which own malloc there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}"
preset_build dev
preset_test dev -L alloc
