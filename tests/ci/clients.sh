# The Java (JNA) and Python (ctypes) clients against the shipping build: each
# loads the library by name and calls it as an application does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
preset_build ci
preset_test ci -R '^client\.'
