#!/usr/bin/env bash
# Installs what is needed, builds, and runs a render farm on this machine with
# the client against it (scripts/run_demo.py): the local render-farm service
# from tests/ with its render simulation, an FTP server and the RUXO server
# host on free loopback ports, all serving one storage folder (build/demo/
# storage, or the folder VNS_DEMO_DIR names). The service holds the demo
# account "demo", password "demo". The client shows its sign-in window and
# runs until it is stopped (Ctrl+C or SIGTERM), which stops the servers too.
# Without a display it runs on a virtual one. While one run is going a second
# one says so and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in
  /*) ;;
  *) BUILD_DIR="$(pwd)/$BUILD_DIR" ;;
esac

# Held until the run ends (the demo script inherits it); the file names the
# process that holds it.
mkdir -p "$BUILD_DIR/demo"
LOCK="$BUILD_DIR/demo/run.lock"
exec 9>>"$LOCK"
if ! flock -n 9; then
  echo "The demo is already running (process $(cat "$LOCK" 2>/dev/null)); stop that one first (Ctrl+C in its terminal)." >&2
  exit 1
fi
echo $$ > "$LOCK"

bash scripts/install-deps.sh
BUILD_DIR="$BUILD_DIR" bash scripts/build.sh
exec /usr/bin/python3 scripts/run_demo.py "$BUILD_DIR" "$@"
