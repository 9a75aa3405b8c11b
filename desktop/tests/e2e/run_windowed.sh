#!/usr/bin/env bash
# Runs a windowed page test under Xvfb and a session bus with an unlocked keyring, when the tools
# are there (77, a skip, otherwise). Usage: run_windowed.sh <test.mjs> <program> <seconds>
set -euo pipefail
if ! grep -q "__SHELL_LABEL__" "$2"; then
  echo "skipped: $2 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon xdotool xwininfo import; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 "$3" xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$0" "$1"
  ' "$1" "$2"
