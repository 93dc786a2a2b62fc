#!/usr/bin/env bash
# Installs the Debian packages the client, its tests and its demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5
  qtmultimedia5-dev qttools5-dev qttools5-dev-tools
  libudt-dev liblog4cpp5-dev libssl-dev libpcre2-dev zlib1g-dev
  7zip p7zip-full
  python3 python3-pyftpdlib vsftpd curl lftp sqlite3 libsqlite3-dev
  xvfb xauth libxcb1-dev
  procps fonts-dejavu-core fonts-wqy-microhei dbus-daemon
  iproute2 ethtool
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
