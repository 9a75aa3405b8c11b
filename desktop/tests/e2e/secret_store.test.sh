#!/usr/bin/env bash
# The session's secret-store item through a real Secret Service: a private session bus with
# an unlocked gnome-keyring, then the same bus without any secret service.
set -euo pipefail
tests="${VELMORA_BINARY_DIR:?}/velmora_tests"
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
  timeout 120 dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)"
    VELMORA_SECRET_SERVICE_TEST=1 "$0" --gtest_filter="SecretService.SessionSurvives*"
  ' "$tests"

# No secret service on the bus (and none that the bus could start).
mkdir -p "$home/services"
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$home</listen>
  <servicedir>$home/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
HOME="$home" timeout 120 dbus-run-session --config-file="$home/bus.conf" -- \
  env VELMORA_SECRET_SERVICE_ABSENT=1 "$tests" --gtest_filter="SecretService.Without*"
