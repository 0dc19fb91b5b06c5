# Installs the Debian packages the common stages need, when some are missing.
# A stage that needs more installs it from its own script (need_packages).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages cmake ninja-build g++ clang libclang-rt-14-dev binutils libgtest-dev libgmock-dev \
  libbenchmark-dev valgrind python3 openjdk-17-jdk-headless libjna-java pkg-config dpkg xz-utils \
  gcovr libjwt-dev libcpp-jwt-dev jq unicode-data
echo "packages present"
