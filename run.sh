#!/usr/bin/env bash
# Installs what is missing, builds, and opens the client.
#
# Without build values of your own (KESTIVO_BUILD_VALUES) this is a demo: the
# stand-in panel starts on a free loopback port, a demo build-values file
# points the client's remote configuration at it, and the stand-in core beside
# the client plays its core. Quitting the client stops the panel too.
set -euo pipefail
cd "$(dirname "$0")"

# The client keeps its secrets (the sign-in, the key of its protected files)
# in the desktop's secret service. A session without a bus (a bare X server,
# a remote shell) would leave the client waiting on a keyring prompt nobody
# sees: such a run gets a private bus with a keyring of its own under build/.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KESTIVO_RUN_PRIVATE_BUS:-}" ] \
    && command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  export KESTIVO_RUN_PRIVATE_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi

scripts/setup
cmake --preset default
cmake --build --preset default

bin="$PWD/build/bin"
panel_pid=""
client_pid=""
cleanup() {
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if [ -n "$panel_pid" ] && kill -0 "$panel_pid" 2>/dev/null; then
    kill -TERM "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -z "${KESTIVO_BUILD_VALUES:-}" ]; then
  demo="$PWD/build/demo"
  mkdir -p "$demo"
  chmod 700 "$demo"
  ready="$demo/panel.out"
  : > "$ready"
  # An Xboard-style stand-in: registration asks for the allowed e-mail
  # suffix, the e-mail code, the invite code and the (stand-in) Turnstile
  # check; sign-in by mailed link is on, with codes shaped as real panels'.
  "$bin/zuvi-sim-panel" --port 0 --kind xboard --hex-mail-link-codes > "$ready" 2>"$demo/panel.err" &
  panel_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$ready")
    [ -n "$port" ] && break
    kill -0 "$panel_pid" 2>/dev/null || { cat "$demo/panel.err" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$port" ] || { echo "the stand-in panel did not start" >&2; exit 1; }
  echo "stand-in panel on 127.0.0.1:$port"

  values="$demo/build-values.json"
  scripts/demo-build-values "$PWD/config/build-values.example.json" "$values" "$port" xboard
  export KESTIVO_BUILD_VALUES="$values"
fi

if [ -n "${KESTIVO_RUN_PRIVATE_BUS:-}" ]; then
  keyring="$PWD/build/keyring"
  mkdir -p "$keyring"
  chmod 700 "$keyring"
  if [ ! -s "$keyring/password" ]; then
    (umask 077 && head -c 18 /dev/urandom | base64 > "$keyring/password")
  fi
  # Its keyring files stay in that folder; the password never leaves it.
  XDG_DATA_HOME="$keyring" gnome-keyring-daemon --unlock --components=secrets \
    < "$keyring/password" > /dev/null
fi

"$bin/zuvi" "$@" &
client_pid=$!
set +e
wait "$client_pid"
code=$?
set -e
client_pid=""
exit "$code"
