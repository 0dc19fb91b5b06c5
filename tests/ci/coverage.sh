# Coverage report of src/kdauth.cpp (lines and branches). A report, never a
# gate: it fails only when the build or a test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" gcovr
exec bash tests/coverage.sh
