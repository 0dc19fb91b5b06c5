# A fresh Debian 12 root (debootstrap): the README's install line and command 1, then the android and wasm stages, each in a root of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
echo "fresh stage: not written yet" >&2
exit 1
