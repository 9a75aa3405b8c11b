#!/usr/bin/env bash
# A user's day in the real program under Xvfb, with a session bus and its keyring: from the first
# start's welcome to signing out (see journeys.mjs). Screenshots are kept under the build folder
# (e2e-journeys/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_TOOLS="secret-tool" exec bash "$here/run_windowed.sh" "$here/journeys.mjs" "$1" 200
