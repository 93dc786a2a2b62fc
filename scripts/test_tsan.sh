#!/usr/bin/env bash
# Builds the transfer libraries (the RUXO transport, handler, rate control
# and client, and the FASP manager) and their test programs under
# ThreadSanitizer, in a tree of their own (TSAN_BUILD_DIR, default
# build-tsan), and runs those tests there. A report from any of their
# processes fails the run. Extra arguments go to ctest (e.g. --repeat
# until-fail:10). scripts/test.sh runs it with VNS_TSAN=1.
set -euo pipefail
cd "$(dirname "$0")/.."
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
source scripts/sanitized_tests.sh
TSAN_TESTS=("${SANITIZED_TESTS[@]}")
# -O1 keeps the reports' stacks close to the source.
if [ ! -f "$TSAN_BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNS_SANITIZE=thread \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DVNS_WARNINGS_AS_ERRORS=OFF >/dev/null
fi
cmake --build "$TSAN_BUILD_DIR" --parallel "$(nproc)" --target "${TSAN_TESTS[@]}"

# Every process of a test (the test program, the server host, the command-line
# client, the stand-in ascp) writes its reports, if any, into tsan-reports/ of
# that tree. Qt and UDT are not built with the sanitizer: what is suppressed
# for them, and why, is in scripts/tsan.supp.
TSAN_REPORTS=$PWD/$TSAN_BUILD_DIR/tsan-reports
rm -rf "$TSAN_REPORTS"
mkdir -p "$TSAN_REPORTS"
status=0
(
  cd "$TSAN_BUILD_DIR"
  # A report fails the run through its file below; exitcode=0 keeps it from
  # also changing how a child process ends, which tests check.
  # The suppressed hand-overs of UDT's packet buffers race at every packet,
  # each time at the addresses of another buffer. Telling repeats apart by
  # address keeps every such address in a list that the sanitizer searches
  # from the start at each report: a transfer slows down as it goes (8 MiB
  # through the relay of tst_ruxo_ccc took over 300 s, 40 s without). Repeats
  # are still told apart by their stacks.
  # The longest history: Qt copies a queued signal's arguments on the
  # emitting thread (QMetaType::create, suppressed), and a thread that went on
  # working before the receiver read them had, with a shorter one, already
  # lost the copy's stack, so that the suppression could not match.
  export TSAN_OPTIONS="suppressions=$PWD/../scripts/tsan.supp:log_path=$TSAN_REPORTS/tsan:log_exe_name=1:exitcode=0:second_deadlock_stack=1:history_size=7:suppress_equal_addresses=0"
  # Every process runs several times slower under the checks: the tree's
  # time factor (tests/CMakeLists.txt) gives its tests, their waits and Qt
  # Test's watchdog of each function more time.
  regex="^($(IFS='|'; echo "${TSAN_TESTS[*]}"))(\.|$)"
  # The sanitizer needs its fixed memory layout, which some kernels' address
  # randomisation breaks ("unexpected memory mapping"): run without it.
  norandom=()
  if command -v setarch >/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
  fi
  "${norandom[@]}" ctest --output-on-failure --parallel "$(nproc)" -R "$regex" "$@"
) || status=$?
if compgen -G "$TSAN_REPORTS/tsan*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$TSAN_REPORTS"/tsan*
  status=1
fi
exit $status
