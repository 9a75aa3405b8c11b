#!/usr/bin/env bash
# The program on a Wayland desktop with no X server: a headless weston, a session bus with an
# unlocked keyring and a fake desktop portal (tests/support/fake_portal.cc) for the global
# shortcut. $1 is the program; 77 (a skip) when a tool is missing. Only the journeys that differ
# from an X11 desktop are here; program.test.sh has the rest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
if ! grep -q "__SHELL_LABEL__" "$program"; then
  echo "skipped: $program does not run the GTK shell yet"
  exit 77
fi
for tool in weston weston-screenshooter WebKitWebDriver dbus-run-session gnome-keyring-daemon gdbus; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
portal="${VELMORA_BINARY_DIR:-$(dirname "$program")}/velmora_fake_portal"
if [ ! -x "$portal" ]; then
  echo "skipped: the fake portal $portal is not built"
  exit 77
fi

# The compositor's socket and the keyring live in a home of the run's own.
home=$(mktemp -d)
chmod 700 "$home"
weston_pid=
cleanup() {
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
socket=velmora-e2e
# --debug offers the screenshooter protocol the suite's pictures are taken with.
env -u DISPLAY HOME="$home" XDG_RUNTIME_DIR="$home" weston --backend=headless-backend.so \
  --socket="$socket" --width=1600 --height=1000 --use-pixman --idle-time=0 --debug \
  --log="$home/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$home/$socket" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "weston did not start:"; cat "$home/weston.log"; exit 1
  fi
  sleep 0.1
done
[ -S "$home/$socket" ] || { echo "weston offered no socket:"; cat "$home/weston.log"; exit 1; }

# No DISPLAY: whatever would reach for an X server fails instead of finding one.
env -u DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" TMPDIR="$home" \
  WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland VELMORA_FAKE_PORTAL="$portal" \
  timeout -k 5 600 dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec node "$@"
  ' bash "$here/wayland.mjs" "$program"
