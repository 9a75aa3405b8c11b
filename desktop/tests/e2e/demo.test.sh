#!/usr/bin/env bash
# The demo (make demo) under Xvfb and a session bus: its services as the demo starts them, the
# program signing in with the account it printed and showing the sample team, a turn of the agent
# on this computer, and Ctrl+C ending the services. Screenshots are kept under the build folder
# (e2e-demo/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/demo_check.mjs" "$1" 200
