#!/usr/bin/env bash
# The front end's pages in the real program under Xvfb and a session bus, over WebDriver, with a
# screenshot of each kept in the build folder (e2e-pages/ beside the program).
# $1 is the program; PAGES_MATRIX=1 takes every page in both languages, themes and sizes.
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
shots="$(cd "$(dirname "$1")" && pwd)/e2e-pages"
rm -rf "$shots"
matrix=()
[[ "${PAGES_MATRIX:-}" == 1 ]] && matrix=(--matrix)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  TMPDIR="$home" timeout -k 5 "${PAGES_TIMEOUT:-240}" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$0" "$@"
  ' "$here/pages.mjs" "$1" "$shots" "${matrix[@]}"
