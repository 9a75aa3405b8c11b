#!/usr/bin/env bash
# The page agent's windowed test under Xvfb and a session bus, over WebDriver, with fixture
# pages on loopback. $1 is the program. A program built without the GTK shell is skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! grep -q "__SHELL_LABEL__" "$1"; then
  echo "skipped: $1 does not run the GTK shell yet"
  exit 77
fi
for tool in WebKitWebDriver xvfb-run dbus-run-session convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
  timeout -k 5 200 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- node "$here/page_agent.mjs" "$1"
