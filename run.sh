#!/usr/bin/env bash
# Installs what is missing, builds, and opens the client.
#
# Without build values of your own (KESTIVO_BUILD_VALUES) this is a demo: the
# stand-in panel starts on a loopback port, a demo build-values file points
# the client's remote configuration at it, and the stand-in core beside the
# client plays its core. Quitting the client stops the panel too. The panel
# keeps its accounts and sign-ins in build/demo/ and takes the port of its
# last run when that is free, so a client signed in once opens on its home
# at the next run.
#
# What it prints is for the person who starts it: the panel's address and the
# demo account. The build's output goes to build/run-build.log (its end is
# shown when the build fails); the client's console (its log and start-up
# trace) goes to build/client.log, and of its standard error only lines that
# are not known to be harmless reach the terminal.
set -euo pipefail
cd "$(dirname "$0")"

# The client keeps its secrets (the sign-in, the key of its protected files)
# in the desktop's secret service. A session without a bus (a bare X server,
# a remote shell) would leave the client waiting on a keyring prompt nobody
# sees: such a run gets a private bus with a keyring of its own under build/.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KESTIVO_RUN_PRIVATE_BUS:-}" ] \
    && command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  export KESTIVO_RUN_PRIVATE_BUS=1
  # A bus daemon started by root cannot raise its file limit in a container
  # and says so at every start: that line, and only that one, is left out.
  exec dbus-run-session -- bash "$0" "$@" \
    2> >(grep --line-buffered -v -E '^dbus-daemon\[[0-9]+\]: .*Failed to set fd limit' >&2)
fi

scripts/setup

mkdir -p build
build_log="$PWD/build/run-build.log"
: > "$build_log"
build_failed() {
  echo "the build failed; the end of build/run-build.log:" >&2
  tail -n 40 "$build_log" >&2
  exit 1
}
# A configured tree is not configured again: the build itself re-runs CMake
# when a CMake file changed.
if [ ! -f build/build.ninja ]; then
  echo "The first build takes a while; its output goes to build/run-build.log."
  cmake --preset default >> "$build_log" 2>&1 || build_failed
fi
cmake --build --preset default >> "$build_log" 2>&1 || build_failed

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
  # Starts the stand-in on the given port (0: any free one); false when it
  # did not come up, with nothing of it left running.
  start_panel() {
    : > "$ready"
    # An Xboard-style stand-in: registration asks for the allowed e-mail
    # suffix, the e-mail code, the invite code and the (stand-in) Turnstile
    # check; sign-in by mailed link is on, with codes shaped as real panels'.
    "$bin/zuvi-sim-panel" --port "$1" --kind xboard --hex-mail-link-codes \
      --state-file "$demo/panel-state.json" > "$ready" 2> "$demo/panel.err" &
    panel_pid=$!
    port=""
    for _ in $(seq 1 100); do
      port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$ready")
      [ -n "$port" ] && return 0
      kill -0 "$panel_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
    panel_pid=""
    return 1
  }
  # The port of the last run, when it is still free: the addresses the
  # client stored (its subscription's among them) stay right.
  last_port=$(cat "$demo/panel.port" 2>/dev/null || true)
  [[ "$last_port" =~ ^[0-9]{1,5}$ ]] && [ "$last_port" -ge 1024 ] && [ "$last_port" -le 65535 ] || last_port=0
  if ! start_panel "$last_port" && { [ "$last_port" = 0 ] || ! start_panel 0; }; then
    cat "$demo/panel.err" >&2
    echo "the stand-in panel did not start" >&2
    exit 1
  fi
  echo "$port" > "$demo/panel.port"
  echo "stand-in panel on 127.0.0.1:$port"
  echo "demo account: demo@kestivo.test, password demo-pass-1"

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

client_log="$PWD/build/client.log"
: > "$client_log"
# Lines the client prints on standard error that tell a newcomer nothing: the
# steps of its start-up trace (also in its boot diagnostics file; its ERROR/
# lines still show), the module set-up's success lines, the exit line, and
# Qt's note that a network reply reported a second error (Qt drops the second
# one itself). Everything goes to the log all the same.
harmless='^\[boot\] \[ *[0-9]+ms\] [a-z]'
harmless+='|^\[Main\] (开始初始化|配置文件加载成功|安全配置加载成功|XBoard配置模块初始化成功|SDK 将在应用启动后|证书路径配置)'
harmless+='|^应用生命周期状态改变: detached'
harmless+='|^QNetworkReplyImplPrivate::error: Internal problem, this method must only be called once\.$'
"$bin/zuvi" "$@" >> "$client_log" \
  2> >(tee -a "$client_log" | grep --line-buffered -v -E "$harmless" >&2) &
client_pid=$!
set +e
wait "$client_pid"
code=$?
set -e
client_pid=""
if [ "$code" -ne 0 ]; then
  echo "the client ended with code $code; the end of build/client.log:" >&2
  tail -n 30 "$client_log" >&2
fi
exit "$code"
