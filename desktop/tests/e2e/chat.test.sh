#!/usr/bin/env bash
# The chat pages in the real program under Xvfb: an agent's chat with its outbox across a failure
# and a reload, a sign-in request, a running task and a decision, the side panel, and a group chat.
# Screenshots are kept under the build folder (e2e-chat/screenshots). $1 is the program.
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/run_windowed.sh" "$here/chat.mjs" "$1" 420
