#!/usr/bin/env bash
# The program's windowed tests under Xvfb and a session bus, over WebDriver and from the X server.
# $1 is the program. A program built without the GTK shell (no page bridge inside) is skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! grep -q "__SHELL_LABEL__" "$1"; then
  echo "skipped: $1 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session xdotool xwininfo import; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
exec timeout -k 5 150 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- node "$here/program.mjs" "$1"
