#!/usr/bin/env bash
# The chat pages in the real program under Xvfb: an agent's chat with its outbox across a failure
# and a reload, a sign-in request, a running task and a decision, the side panel, and a group chat.
# Screenshots are kept under the build folder (e2e-chat/screenshots). $1 is the program.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! grep -q "__SHELL_LABEL__" "$1"; then
  echo "skipped: $1 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session gnome-keyring-daemon xdotool xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 280 xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$0" "$1"
  ' "$here/chat.mjs" "$1"
