# Coverage report of src/kdauth.cpp (lines and branches). A report, never a
# gate: it fails only when the build or a test fails.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../coverage.sh"
