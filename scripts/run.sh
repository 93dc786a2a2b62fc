#!/usr/bin/env bash
# Installs what is needed, builds, starts the local render-farm service on a
# free loopback port, points the program folder's configuration at it, and
# starts the client from the build's program folder. The service stops when
# the client exits. The service holds the demo account "demo", password
# "demo". The client shows its sign-in window and runs until it is stopped
# (Ctrl+C). Without a display it runs on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in
  /*) PROGRAM_DIR="$BUILD_DIR/bin" ;;
  *) PROGRAM_DIR="$ROOT/$BUILD_DIR/bin" ;;
esac

FARM_OUT=$(mktemp)
/usr/bin/python3 "$ROOT/tests/support/farm/vns_farm_service.py" >"$FARM_OUT" &
FARM_PID=$!
trap 'kill "$FARM_PID" 2>/dev/null || true; rm -f "$FARM_OUT"' EXIT
FARM_URL=""
for _ in $(seq 200); do
  FARM_URL=$(sed -n 's/^VNS_FARM_SERVICE //p' "$FARM_OUT")
  if [ -n "$FARM_URL" ] || ! kill -0 "$FARM_PID" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$FARM_URL" ]; then
  echo "The local render-farm service did not start." >&2
  exit 1
fi
echo "Local render-farm service at $FARM_URL (account demo, password demo)."
echo "Sign in as demo / demo; the client's log is $PROGRAM_DIR/Logs/vns_client.log. Stop it with Ctrl+C."

# Server s1 (sub-center 1 of the service) is the current server; its web API,
# storage back end, authorisation key and version query are the service's.
/usr/bin/python3 - "$PROGRAM_DIR" "$FARM_URL" <<'PYTHON'
import os
import shutil
import sys

program_dir, url = sys.argv[1], sys.argv[2]


def set_values(path, values):
    """Sets [section] key=value lines, keeping everything else of the file."""
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
    for section, key, value in values:
        header = "[%s]" % section
        start = next((i for i, line in enumerate(lines) if line.strip() == header), None)
        if start is None:
            if lines and lines[-1].strip():
                lines.append("")
            lines += [header, "%s=%s" % (key, value)]
            continue
        end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("[")), len(lines))
        for i in range(start + 1, end):
            if lines[i].split("=", 1)[0].strip() == key:
                lines[i] = "%s=%s" % (key, value)
                break
        else:
            insert = end
            while insert > start + 1 and not lines[insert - 1].strip():
                insert -= 1
            lines.insert(insert, "%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


conf = os.path.join(program_dir, "Conf")
data = os.path.join(program_dir, "Data")
os.makedirs(data, exist_ok=True)
users = os.path.join(data, "com.vns.users.ini")
if not os.path.exists(users) and os.path.exists(os.path.join(conf, "com.vns.users.ini")):
    shutil.copyfile(os.path.join(conf, "com.vns.users.ini"), users)
# It will hold the remembered password: its owner alone reads it.
if os.path.exists(users):
    os.chmod(users, 0o600)
set_values(users, [("vns.general", "currentserver", "s1")])
set_values(os.path.join(conf, "com.vns.zqclient.ini"), [
    ("vns.web", "servers", "s1"),
    ("vns.web.s1", "server", url),
    ("vns.web.s1", "qns", url + "/quillnest"),
    ("vns.web", "qnsserver", url + "/quillnest"),
    ("vns.web", "authserver", url + "/auth"),
    ("vns.web", "helpsite", url + "/help"),
    ("vns.web", "rechargesite", url + "/recharge"),
    ("vns.web", "packagesite", url + "/package"),
    ("vns.web", "redirectsite", url),
])
set_values(os.path.join(conf, "com.vns.updater.ini"), [("server01", "servicescenter", url + "/update/version")])
PYTHON

cd "$PROGRAM_DIR"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  xvfb-run -a ./vns_zanquill_client "$@"
else
  ./vns_zanquill_client "$@"
fi
