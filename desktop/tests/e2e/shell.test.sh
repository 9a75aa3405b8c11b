#!/usr/bin/env bash
# The shell's windowed test: the GTK backend under Xvfb and a session bus, over WebDriver.
# $1 is the program; the shell's own harness program sits beside it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
harness="$(dirname "$1")/velmora_shell_harness"
[[ -x "$harness" ]] || { echo "missing $harness"; exit 1; }
exec timeout -k 5 600 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- node "$here/shell.mjs" "$harness"
