# clang with emulated TLS, the thread-local model of Android below API 29.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
preset_build emutls
preset_test emutls
