#!/usr/bin/env bash
# Opens the main window under a virtual X server and saves a picture of the screen.
# Usage: app/window/gui/screenshot.sh [build folder] [picture file]
set -euo pipefail
build=${1:-build}
out=${2:-$build/quillmere-window.png}
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$0" & pid=$!
  sleep 3
  import -window root "$1"
  kill $pid' "$build/bin/quillmere" "$out"
echo "$out"
