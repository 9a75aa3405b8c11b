#!/usr/bin/env bash
# Attacks on the real program under Xvfb and a session bus, over WebDriver: hostile page calls,
# oversized arguments and headers, agent tabs at private addresses, approvals that would hide what
# they grant, a network-granted command aimed at the loopback and the display, replies that would
# stall a markdown parser, a model URL used for another agent or after its unbinding, a connection
# flood on the model proxy, its headers, a zorl list with a wrong-typed item, a large answer,
# stored files that are FIFOs, a window saved off every monitor, a mailto link with attachments,
# hostile previews, the quick window's page, and an inspector asked for in the environment. $1 is
# the program. A program built without the GTK shell is skipped.
here="$(cd "$(dirname "$0")" && pwd)"
E2E_SCREEN="1280x1024" exec bash "$here/run_windowed.sh" "$here/attacks.mjs" "$1" 280
