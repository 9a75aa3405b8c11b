#!/usr/bin/env bash
# The agent pages in the real program under Xvfb: binding a local agent, its model, a turn with an
# approval, the model providers page, bad service answers and the quick window. Screenshots are
# kept under the build folder (e2e-agents/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/agents.mjs" "$1" 280
