#!/usr/bin/env bash
# The page agent's windowed test under Xvfb and a session bus, over WebDriver, with fixture
# pages on loopback. $1 is the program. A program built without the GTK shell is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_TOOLS="convert" E2E_SCREEN="1280x1024" exec bash "$here/run_windowed.sh" "$here/page_agent.mjs" "$1" 200
