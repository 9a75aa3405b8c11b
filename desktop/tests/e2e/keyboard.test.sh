#!/usr/bin/env bash
# The program by keyboard alone, with real key presses, under Xvfb and a session bus.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/keyboard.mjs" "$1" 200
