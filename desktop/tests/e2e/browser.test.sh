#!/usr/bin/env bash
# The embedded browser's windowed test under Xvfb and a session bus, over WebDriver and from
# the X server. $1 is the program. A program built without the GTK shell is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_TOOLS="convert" E2E_SCREEN="1280x1024" exec bash "$here/run_windowed.sh" "$here/browser.mjs" "$1" 150
