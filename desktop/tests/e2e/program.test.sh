#!/usr/bin/env bash
# The program's windowed tests under Xvfb and a session bus, over WebDriver and from the X server.
# $1 is the program. A program built without the GTK shell (no page bridge inside) is skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! grep -q "__SHELL_LABEL__" "$1"; then
  echo "skipped: $1 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon xdotool xwininfo xmessage import; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
# The bus's keyring keeps its files in a home of its own, unlocked as a signed-in desktop's is.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 150 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$0" "$1"
  ' "$here/program.mjs" "$1"
