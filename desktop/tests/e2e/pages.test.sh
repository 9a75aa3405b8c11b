#!/usr/bin/env bash
# The front end's pages in the real program under Xvfb and a session bus, over WebDriver, with a
# screenshot of each kept in the build folder (e2e-pages/ beside the program).
# $1 is the program; PAGES_MATRIX=1 takes every page in both languages, themes and sizes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
shots="$(cd "$(dirname "$1")" && pwd)/e2e-pages"
rm -rf "$shots"
matrix=()
[[ "${PAGES_MATRIX:-}" == 1 ]] && matrix=(--matrix)
E2E_SCREEN="1600x1000" exec bash "$here/run_windowed.sh" "$here/pages.mjs" "$1" "${PAGES_TIMEOUT:-240}" \
  "$shots" "${matrix[@]}"
