#!/usr/bin/env bash
# The program's windowed tests under Xvfb and a session bus, over WebDriver and from the X server.
# $1 is the program. A program built without the GTK shell (no page bridge inside) is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_TOOLS="xmessage" E2E_SCREEN="1280x1024" exec bash "$here/run_windowed.sh" "$here/program.mjs" "$1" 150
