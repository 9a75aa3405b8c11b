#!/usr/bin/env bash
# The program on a machine whose network has no default route (a network namespace with only its
# loopback), where the desktop's network monitor says offline although the service answers.
# $1 is the program. Skipped (77) where no network namespace can be made.
here="$(cd "$(dirname "$0")" && pwd)"
# Root makes the namespace itself; anyone else in a user namespace of their own, where allowed.
netns=(unshare -n)
unshare -n true 2>/dev/null || netns=(unshare -r -n)
if ! "${netns[@]}" true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "skipped: no network namespace can be made here (unshare -n, ip)"
  exit 77
fi
exec "${netns[@]}" bash -c 'ip link set lo up && exec bash "$1/run_windowed.sh" "$1/offline.mjs" "$2" 150' \
  bash "$here" "$1"
