#!/usr/bin/env bash
# Runs the real application under a virtual X server with a fresh home: remote control switched on
# in its settings file answers on loopback, also while hostile clients hold idle connections or send
# an oversized head, SIGTERM and then SIGINT quit it through the orderly stop with exit code 0, the
# settings file is written once at each quit, readable by its owner only, and an unreadable one is
# kept in a copy.
# Usage: app-end-to-end.sh path/to/velmora
set -euo pipefail

binary=$(realpath "$1")
work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f $work/app.log ]] && sed 's/^/  app: /' "$work/app.log" >&2; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Velmora" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
settings=$XDG_CONFIG_HOME/Velmora/config.json

# A loopback port free now, below the range the kernel hands out to outgoing connections: a port
# from that range may be taken by any test's client between this check and the program's start.
port=$(/usr/bin/python3 - <<'PY'
import random, socket
first = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for candidate in random.sample(range(10000, first), 200):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", candidate))
        except OSError:
            continue
        print(candidate)
        break
PY
)
[[ -n $port ]] || fail "no free port"
token=end-to-end-token

cat > "$settings" <<JSON
{
    "apiEnabled": true,
    "apiPort": $port,
    "apiToken": "$token",
    "cameras": []
}
JSON
chmod 600 "$settings"

inode() { stat -c %i "$1"; }

start() {
    # An empty host list: the add-camera search may probe nothing beyond loopback.
    xvfb-run -a "$binary" --scan-hosts= > "$work/app.log" 2>&1 &
    pid=$!
    # Ready once the remote control answers.
    for _ in $(seq 1 240); do
        code=$(curl -s -o /dev/null -w '%{http_code}' -m 2 "http://127.0.0.1:$port/api/status" || true)
        [[ $code != 000 ]] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the application ended before it answered"
        sleep 0.5
    done
    fail "the remote control did not answer on port $port"
}

# Sends a quit signal to the application (xvfb-run's child) and waits for the whole run to end.
quit() {
    local app
    app=$(pgrep -P "$pid" -f "$binary" | head -n 1 || true)
    [[ -n $app ]] || app=$(pgrep -f "^$binary" | head -n 1 || true)
    [[ -n $app ]] || fail "application process not found"
    kill "-$1" "$app"
    for _ in $(seq 1 120); do
        if ! kill -0 "$pid" 2>/dev/null; then
            local status=0
            wait "$pid" || status=$?
            pid=
            # xvfb-run ends with the program's exit code.
            [[ $status == 0 ]] || fail "the application ended with exit code $status after SIG$1"
            return 0
        fi
        sleep 0.5
    done
    fail "the application did not end within 60 s of SIG$1"
}

check_saved() {
    local before=$1
    [[ $(inode "$settings") != "$before" ]] || fail "the settings file was not written at quit"
    [[ $(stat -c %a "$settings") == 600 ]] || fail "the settings file is mode $(stat -c %a "$settings"), not 600"
    grep -q '"name": "Demo (simulated)"' "$settings" || fail "the saved settings lack the demo camera"
    grep -q "\"apiPort\": $port" "$settings" || fail "the saved settings lost the port"
    [[ $(ls -A "$XDG_CONFIG_HOME/Velmora" | grep -v -e '^config.json$' -e '^Presets$' -e '^Velmora.conf$' | wc -l) == 0 ]] \
        || fail "files were left beside the settings file: $(ls -A "$XDG_CONFIG_HOME/Velmora")"
}

# Hostile clients: a few hundred connections that never send a head do not keep a status request
# waiting (the timeout only guards against a hang: idle clients used to hold it for minutes).
check_idle_flood() {
    local ready=$work/flood-ready flood
    python3 - "$port" 300 "$ready" <<'PY' &
import socket, sys, time
port, count, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
open(ready, "w").close()
time.sleep(120)
PY
    flood=$!
    for _ in $(seq 1 120); do [[ -f $ready ]] && break; sleep 0.5; done
    [[ -f $ready ]] || { kill "$flood"; fail "the idle connections could not be opened"; }
    answer=$(curl -s -m 20 -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/status" || true)
    kill "$flood" 2>/dev/null || true
    wait "$flood" 2>/dev/null || true
    [[ $answer == *'"ok"'* ]] || fail "with 300 idle connections open the status request got: $answer"
}

# A head that grows past 65,536 bytes without its blank line is dropped without an answer.
check_oversized_head() {
    python3 - "$port" <<'PY' || fail "an oversized head was answered instead of dropped"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.settimeout(20)
try:
    s.sendall(b"GET /api/status HTTP/1.1\r\nX-Pad: " + b"a" * 70000)
except (BrokenPipeError, ConnectionResetError):
    pass
data = b""
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except ConnectionResetError:
    pass
sys.exit(0 if data == b"" else 1)
PY
}

# A settings file that cannot be read starts the defaults; the save at quit keeps its bytes in an
# owner-only copy beside it before writing over it. Remote control is off then, so readiness is
# the quit signal's handler being in place (installed once the model is up).
check_unreadable_settings() {
    local broken='{"apiEnabled": true, "cameras": [{"name": "Hall", "host": "127.0.0.1"'
    printf '%s' "$broken" > "$settings"
    xvfb-run -a "$binary" --scan-hosts= > "$work/app.log" 2>&1 &
    pid=$!
    local app= caught=
    for _ in $(seq 1 240); do
        app=$(pgrep -P "$pid" -f "$binary" | head -n 1 || true)
        if [[ -n $app ]]; then
            caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$app/status" 2>/dev/null || true)
            [[ -n $caught ]] && (( (16#$caught >> 14) & 1 )) && break
        fi
        kill -0 "$pid" 2>/dev/null || fail "the application ended with an unreadable settings file"
        sleep 0.5
    done
    quit TERM
    local copies=("$XDG_CONFIG_HOME"/Velmora/config.json.unreadable-*)
    [[ ${#copies[@]} == 1 && -f ${copies[0]} ]] || fail "no single copy of the unreadable settings file: ${copies[*]}"
    [[ $(cat "${copies[0]}") == "$broken" ]] || fail "the copy does not hold the unreadable file's bytes"
    [[ $(stat -c %a "${copies[0]}") == 600 ]] || fail "the copy is mode $(stat -c %a "${copies[0]}"), not 600"
    grep -q '"name": "Demo (simulated)"' "$settings" || fail "the defaults were not saved over the unreadable file"
}

# First run: the token is checked, the camera answers, SIGTERM quits in order.
start
before=$(inode "$settings")
answer=$(curl -s -m 10 "http://127.0.0.1:$port/api/status")
[[ $answer == *'"error": "Missing or wrong token."'* ]] || fail "a request without the token got: $answer"
answer=$(curl -s -m 10 -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/status")
[[ $answer == *'"ok"'* ]] || fail "the status request got no JSON answer: $answer"
if [[ $answer == *'"ok": true'* ]]; then
    [[ $answer == *'Demo (simulated)'* ]] || fail "the status lacks the demo camera: $answer"
fi
[[ $(inode "$settings") == "$before" ]] || fail "the settings file was written before anything changed"
check_idle_flood
check_oversized_head
quit TERM
check_saved "$before"
camera=$(grep -o '"id": "[0-9A-F-]*"' "$settings" | head -n 1)

# Second run: the saved demo camera is kept, SIGINT quits the same way.
start
before=$(inode "$settings")
quit INT
check_saved "$before"
[[ $(grep -o '"id": "[0-9A-F-]*"' "$settings" | head -n 1) == "$camera" ]] || fail "the demo camera was made anew"

check_unreadable_settings
echo "PASS"
