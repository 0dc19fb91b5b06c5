# Coverage report of src/kdauth.cpp (lines and branches). A report, never a
# gate: it fails only when the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/coverage.sh
