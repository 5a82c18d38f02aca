#!/bin/sh
# Runs a command in a D-Bus session of its own with an unlocked GNOME Keyring
# in a scratch home: the keyring tests never touch the keyring of whoever runs
# them. Exit 77 (skipped) when the machine lacks the two programs.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (packages dbus, gnome-keyring)" >&2
    exit 77
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/share" XDG_RUNTIME_DIR="$scratch/run" \
  XDG_CACHE_HOME="$scratch/cache" IMPORTDGEPC_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS
# The daemon creates the login keyring with this password and leaves it
# unlocked; the command starts once the keyring takes and gives an item (on a
# busy machine the daemon answers a moment after it returns).
dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  i=0
  until printf x | secret-tool store --label=probe importdgepc-probe 1 2>/dev/null &&
    [ "$(secret-tool lookup importdgepc-probe 1 2>/dev/null)" = x ]; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "the keyring did not answer" >&2; exit 1; }
    sleep 0.1
  done
  secret-tool clear importdgepc-probe 1
  exec "$@"' sh "$@"
