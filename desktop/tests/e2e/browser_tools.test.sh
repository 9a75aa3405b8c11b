#!/usr/bin/env bash
# A local agent's browser and credential tools in real tabs, under Xvfb and a session bus with
# a keyring, over WebDriver: the fake sidecar's tool calls against fixture pages on loopback
# (https with a certificate of the test's own). $1 is the program. A program built without the
# GTK shell is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_TOOLS="convert openssl" E2E_SCREEN="1280x1024" \
  exec bash "$here/run_windowed.sh" "$here/browser_tools.mjs" "$1" 200
