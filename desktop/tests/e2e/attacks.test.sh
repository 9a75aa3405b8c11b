#!/usr/bin/env bash
# Attacks on the real program under Xvfb and a session bus, over WebDriver: hostile page calls,
# oversized arguments, agent tabs at private addresses, a model URL used for another agent, a
# connection flood on the model proxy, hostile previews, the quick window's page, and an
# inspector asked for in the environment. $1 is the program. A program built without the GTK
# shell is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_SCREEN="1280x1024" exec bash "$here/run_windowed.sh" "$here/attacks.mjs" "$1" 280
