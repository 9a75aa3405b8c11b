#!/usr/bin/env bash
# The files page in the real program under Xvfb: a cloud agent's working folder with its editor,
# conflict dialog, copies, moves, uploads and bad answers, and a local agent's folder. Screenshots
# are kept under the build folder (e2e-files/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/files.mjs" "$1" 280
