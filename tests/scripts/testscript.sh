#!/usr/bin/env bash
# scripts/test.sh runs every pass, whatever an earlier pass found, and fails
# at the end naming each pass that failed. It runs in a copy of the scripts
# folder whose install, build, ctest and cmake are stand-ins that log their
# calls and fail where a case says so.
set -uo pipefail
SCRIPT=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run_case NAME FAILING_PASSES EXPECTED_STATUS EXPECTED_LAST_LINE EXPECTED_CALLS
run_case() {
  local name=$1 failing=$2 want_status=$3 want_line=$4 want_calls=$5
  local root=$work/$name
  mkdir -p "$root/scripts" "$root/bin" "$root/build" "$root/build-asan"
  cp "$SCRIPT" "$root/scripts/test.sh"
  echo 'SANITIZED_TESTS=(tst_a tst_b)' >"$root/scripts/sanitized_tests.sh"
  echo 'echo install >>"$CALLS"' >"$root/scripts/install-deps.sh"
  echo 'echo build >>"$CALLS"' >"$root/scripts/build.sh"
  touch "$root/build-asan/build.ninja"
  # ctest in build/ is the plain pass, in build-asan/ the sanitized one.
  cat >"$root/bin/ctest" <<'STUB'
#!/usr/bin/env bash
pass=plain
[ "$(basename "$PWD")" = build-asan ] && pass=asan
echo "ctest $pass" >>"$CALLS"
case " $FAILING " in *" $pass "*) exit 8 ;; esac
exit 0
STUB
  cat >"$root/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake-build" >>"$CALLS"
case " $FAILING " in *" asanbuild "*) exit 1 ;; esac
exit 0
STUB
  chmod +x "$root/bin/ctest" "$root/bin/cmake"
  local out status
  out=$(cd "$root" && CALLS=$root/calls FAILING=$failing PATH=$root/bin:$PATH bash scripts/test.sh 2>&1)
  status=$?
  local calls last
  calls=$(tr '\n' ',' <"$root/calls")
  last=$(printf '%s\n' "$out" | tail -n 1)
  if [ "$status" != "$want_status" ] || [ "$last" != "$want_line" ] || [ "$calls" != "$want_calls" ]; then
    echo "FAIL $name: status $status (want $want_status), last line '$last' (want '$want_line'), calls '$calls' (want '$want_calls')"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
}

all="install,build,ctest plain,cmake-build,ctest asan,"
run_case all-pass "" 0 "All test passes succeeded." "$all"
run_case plain-fails "plain" 1 "Failed: tests." "$all"
run_case asan-fails "asan" 1 "Failed: AddressSanitizer tests." "$all"
run_case both-fail "plain asan" 1 "Failed: tests, AddressSanitizer tests." "$all"
run_case asan-build-fails "plain asanbuild" 1 "Failed: tests, AddressSanitizer build." \
  "install,build,ctest plain,cmake-build,"

echo "$((5 - failures)) passed, $failures failed"
[ "$failures" = 0 ]
