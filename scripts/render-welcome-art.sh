#!/usr/bin/env bash
# Renders the welcome pages' drawings (plugins/uiloader/skins/default/art/
# welcomeN.svg) to the pictures the welcome form loads (welcomeN.png beside
# the art folder). The pages take 60% of the screen's width at 5:3; the
# pictures are drawn for a full-HD screen's page and scale down from there.
# Run after changing a drawing, then commit both.
set -euo pipefail
cd "$(dirname "$0")/.."
SKIN=plugins/uiloader/skins/default
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
g++ -std=c++17 -fPIC -o "$WORK/svg2png" scripts/svg2png.cpp $(pkg-config --cflags --libs Qt5Gui)
for n in 1 2 3 4; do
  "$WORK/svg2png" "$SKIN/art/welcome$n.svg" "$SKIN/welcome$n.png" 1152 691
done
