#!/usr/bin/env bash
# Runs a windowed test under Xvfb and a session bus with an unlocked keyring, when the tools are
# there (77, a skip, otherwise). Usage: run_windowed.sh <test.mjs> <program> <seconds> [args...]
# The test gets the program and any further arguments. E2E_TOOLS names further tools the test
# needs; E2E_SCREEN is the screen's size (1600x1200 unless given).
set -euo pipefail
if ! grep -q "__SHELL_LABEL__" "$2"; then
  echo "skipped: $2 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon xdotool xwininfo import ${E2E_TOOLS:-}; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
# The bound only ends a run that hangs: on a loaded machine, or under the sanitizers, a whole
# suite takes many times what it takes on a quiet one, so none is cut short before 600 s.
test_script="$1" program="$2" seconds=$(( $3 > 600 ? $3 : 600 ))
shift 3
# The bus's keyring keeps its files in a home of its own, unlocked as a signed-in desktop's is.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 "$seconds" xvfb-run -a -s "-screen 0 ${E2E_SCREEN:-1600x1200}x24" \
  dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$@"
  ' bash "$test_script" "$program" "$@"
