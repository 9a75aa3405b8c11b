#!/usr/bin/env bash
# The computer page in the real program under Xvfb: a fake computer's screen through the desktop
# relay, keys, reconnects, a switched-off computer and a refused operation. Screenshots are kept
# under the build folder (e2e-remote/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/remote.mjs" "$1" 200
