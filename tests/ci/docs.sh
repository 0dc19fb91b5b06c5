# The docs' commands run: every shell block of README.md, doc/, the READMEs and the manual page's
# EXAMPLES, in order, in a scratch clone (build/docs/clone), each page from a fresh shell;
# transcripts are compared with what the commands print, a block that needs what CI cannot have
# is listed as skipped with its reason, and README's command 2 is checked to be what .ci/run calls.
# See tests/docs_run.py for the markers a page uses.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# what the pages take as given: the common packages, git for the clone, and jq for the manual's example
bash tests/ci/deps.sh
need_packages git jq
python3 tests/docs_run.py --list
python3 tests/docs_run.py
