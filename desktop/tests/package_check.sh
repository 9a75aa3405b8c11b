#!/usr/bin/env bash
# Packs the build tree it is given as the Debian package `make package` makes (the install rules
# and CPack settings of desktop/package.cmake, without building anything again), then checks the
# package: lintian finds no error, the AppStream metadata and the desktop entry validate, the
# unpacked tree has its files where desktops look for them, and the program in it answers
# --version and --help and starts, on a display and a session bus of its own, and takes a
# hand-over. A package of the test build is only ever checked, never shipped.
# Usage: package_check.sh <build folder>; 77 (a skip) when a tool is missing.
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_FOLDER}")
for tool in cpack dpkg-deb lintian appstreamcli desktop-file-validate xvfb-run dbus-run-session gdbus; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL $*"
  exit 1
}

# gzip instead of xz: the check wants the package's contents, and xz takes most of the time.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(echo "$work"/out/velmora_*.deb)
[[ -f $deb ]] || fail "no package in $work/out"
echo "ok   packed $(basename "$deb") ($(stat -c %s "$deb") bytes)"

lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" \
  | tee "$work/lintian.log" || true
grep -q "^E: " "$work/lintian.log" && fail "lintian reports errors"
echo "ok   lintian reports no error"

root="$work/root"
dpkg-deb -x "$deb" "$root"
[[ $(dpkg-deb -f "$deb" Package) == velmora ]] || fail "the package's name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in bubblewrap zsh slirp4netns libgtk-3-0 libwebkit2gtk-4.1-0; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
[[ -x $root/usr/bin/velmora && ! -L $root/usr/bin/velmora ]] || fail "usr/bin/velmora"
for program in velmora velmora-shell-init; do
  [[ -x $root/usr/lib/velmora/$program ]] || fail "usr/lib/velmora/$program"
done
[[ ! -e $root/usr/lib/velmora/companion ]] || fail "a test build's stand-in sidecar was packed"
id=app.velmora.desktop
for size in 16 22 24 32 48 64 128 256 512; do
  [[ -f $root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png ]] || fail "the ${size}px icon"
done
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "the scalable icon"
for doc in copyright changelog.gz; do
  [[ -f $root/usr/share/doc/velmora/$doc ]] || fail "usr/share/doc/velmora/$doc"
done
entry="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
for line in "Exec=velmora %u" "Exec=velmora --quick" "StartupWMClass=$id" "Icon=$id" \
  "MimeType=x-scheme-handler/velmora;" "Actions=quick;"; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" \
  || fail "the AppStream metadata does not validate"
echo "ok   the unpacked tree holds the program, its helper, entry, icons, metadata and documents"

program="$root/usr/bin/velmora"
[[ $("$program" --version) == "Velmora $(dpkg-deb -f "$deb" Version)" ]] || fail "--version"
"$program" --help | grep -q -- "--quick" || fail "--help"
echo "ok   the unpacked program answers --version and --help"

# The unpacked program starts (/usr/bin/velmora becomes it): it owns its name on a session bus
# of its own, takes a second start's hand-over and ends on SIGTERM. Its folders are the check's own; a test build's
# service is a closed port on loopback (a release build has no such setting).
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" VELMORA_TEST_ORIGIN=http://127.0.0.1:9 \
  timeout -k 5 300 xvfb-run -a dbus-run-session -- bash -c '
    set -euo pipefail
    program=$1
    "$program" --hidden 2>"$HOME/stderr" &
    pid=$!
    owned() {
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner app.velmora.desktop | grep -q true
    }
    for _ in $(seq 1200); do
      owned && break
      kill -0 "$pid" 2>/dev/null || { cat "$HOME/stderr"; echo "FAIL the unpacked program ended"; exit 1; }
      sleep 0.1
    done
    owned || { echo "FAIL the unpacked program never took its name"; exit 1; }
    timeout 60 "$program" --quick || { echo "FAIL the hand-over of a second start"; exit 1; }
    kill -TERM "$pid"
    wait "$pid" || { cat "$HOME/stderr"; echo "FAIL the unpacked program did not end cleanly"; exit 1; }
  ' bash "$program"
echo "ok   the unpacked program starts, takes a hand-over and ends"
