#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite. Then it
# builds the transfer libraries (the RUXO transport, handler, rate control and
# client, and the FASP manager) and their tests once more under
# AddressSanitizer, in a tree of their own, and runs those tests there;
# VNS_ASAN=0 leaves that step out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
# Every pass runs whatever an earlier one found; the run fails at the end,
# naming each pass that failed.
failed=()
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@") || failed+=("tests")

# With VNS_TSAN=1 the transfer libraries and their tests are built and run
# once more under ThreadSanitizer, in a tree of their own (scripts/test_tsan.sh).
if [ "${VNS_TSAN:-0}" = 1 ]; then
  bash scripts/test_tsan.sh || failed+=("ThreadSanitizer tests")
fi

finish() {
  if [ ${#failed[@]} -eq 0 ]; then
    echo "All test passes succeeded."
    exit 0
  fi
  local names
  names=$(printf '%s, ' "${failed[@]}")
  echo "Failed: ${names%, }."
  exit 1
}

# A heap fault in these libraries shows as an abort now and then at most;
# under AddressSanitizer it fails the run where it happens. Only these tests
# and what they load are built there.
if [ "${VNS_ASAN:-1}" = 0 ]; then
  finish
fi
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
source scripts/sanitized_tests.sh
ASAN_TESTS=("${SANITIZED_TESTS[@]}")
if [ ! -f "$ASAN_BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNS_SANITIZE=address \
    -DVNS_WARNINGS_AS_ERRORS=OFF >/dev/null
fi
if ! cmake --build "$ASAN_BUILD_DIR" --parallel "$(nproc)" --target "${ASAN_TESTS[@]}"; then
  failed+=("AddressSanitizer build")
  finish
fi

# Every process of a test (the test program, the server host, the command-line
# client, the stand-in ascp) writes its report, if any, into asan-reports/ of
# that tree: a child's report fails the run even where its test did not look
# at how the child ended.
ASAN_REPORTS=$PWD/$ASAN_BUILD_DIR/asan-reports
rm -rf "$ASAN_REPORTS"
mkdir -p "$ASAN_REPORTS"
asan_status=0
(
  cd "$ASAN_BUILD_DIR"
  export ASAN_OPTIONS="detect_leaks=0:log_path=$ASAN_REPORTS/asan:log_exe_name=1"
  # The checks slow every process down two to three times: the tree's time
  # factor (tests/CMakeLists.txt) gives the tests and Qt Test's watchdog of
  # each function (the folder round trip of 2000 files needs more than five
  # minutes) that much more time.
  regex="^($(IFS='|'; echo "${ASAN_TESTS[*]}"))(\.|$)"
  ctest --output-on-failure --parallel "$(nproc)" -R "$regex"
) || asan_status=1
if compgen -G "$ASAN_REPORTS/asan*" >/dev/null; then
  echo "AddressSanitizer reports:"
  cat "$ASAN_REPORTS"/asan*
  asan_status=1
fi
[ $asan_status = 0 ] || failed+=("AddressSanitizer tests")
finish
