#!/usr/bin/env bash
# A local agent's browser and credential tools in real tabs, under Xvfb and a session bus with
# a keyring, over WebDriver: the fake sidecar's tool calls against fixture pages on loopback
# (https with a certificate of the test's own). $1 is the program. A program built without the
# GTK shell is skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! grep -q "__SHELL_LABEL__" "$1"; then
  echo "skipped: $1 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon convert openssl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 200 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$0" "$1"
  ' "$here/browser_tools.mjs" "$1"
