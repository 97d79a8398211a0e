#!/usr/bin/env bash
# Runs the real application under a virtual X server with a fresh home: remote control switched on
# in its settings file answers on loopback, SIGTERM and then SIGINT quit it through the orderly
# stop with exit code 0, and the settings file is written once at each quit, readable by its owner
# only.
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

# A loopback port nobody listens on.
port=
for candidate in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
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
quit TERM
check_saved "$before"
camera=$(grep -o '"id": "[0-9A-F-]*"' "$settings" | head -n 1)

# Second run: the saved demo camera is kept, SIGINT quits the same way.
start
before=$(inode "$settings")
quit INT
check_saved "$before"
[[ $(grep -o '"id": "[0-9A-F-]*"' "$settings" | head -n 1) == "$camera" ]] || fail "the demo camera was made anew"
echo "PASS"
