#!/usr/bin/env bash
# Installs what is missing, builds, and opens the client.
#
# Without build values of your own (KESTIVO_BUILD_VALUES) this is a demo: the
# stand-in panel starts on a free loopback port, a demo build-values file
# points the client's remote configuration at it, and the stand-in core beside
# the client plays its core. Quitting the client stops the panel too.
set -euo pipefail
cd "$(dirname "$0")"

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
  "$bin/zuvi-sim-panel" --port 0 > "$ready" 2>"$demo/panel.err" &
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

  # The stand-in's configuration document, with a built-in fallback node so
  # that the client runs its core before sign-in too; and the demo's build
  # values: the repository's placeholders, with the remote configuration
  # source pointed at that document.
  values="$demo/build-values.json"
  python3 - "$PWD/config/build-values.example.json" "$values" "$port" <<'PY'
import json, os, sys, urllib.request
example, target, port = sys.argv[1], sys.argv[2], sys.argv[3]
base = f"http://127.0.0.1:{port}"
document = json.load(urllib.request.urlopen(base + "/oss/full.json", timeout=10))
document["contact"]["api_proxy_nodes"] = [
    {"name": "demo-relay", "type": "socks5", "server": "127.0.0.1", "port": 1080}]
request = urllib.request.Request(base + "/_sim/oss-document", method="POST",
                                 data=json.dumps({"document": document}).encode(),
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request, timeout=10)
with open(example) as f:
    values = json.load(f)
values["OSS_URL_1"] = base + "/oss/custom.json"
values["PANEL_TYPE"] = "v2board"
fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
os.fchmod(fd, 0o600)
with os.fdopen(fd, "w") as f:
    json.dump(values, f, indent=2)
PY
  export KESTIVO_BUILD_VALUES="$values"
fi

"$bin/zuvi" "$@" &
client_pid=$!
set +e
wait "$client_pid"
code=$?
set -e
client_pid=""
exit "$code"
