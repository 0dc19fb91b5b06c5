# The docs' commands run: every shell block of the README, doc/ and the other READMEs and the manual page's examples, in a scratch clone.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
echo "docs stage: not written yet" >&2
exit 1
