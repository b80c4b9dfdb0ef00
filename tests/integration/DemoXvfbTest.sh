#!/usr/bin/env bash
# scripts/demo end to end under its own Xvfb: the world and VisteloMac for a bounded time; the
# account logs in from the panel and both cameras play (frame counters rising over the last 5 s
# in the UI dump, the last screenshot differing from the one before); the peers saw the account's
# registration, both calls and their BYE at quit, the log-in and
# the log-out; afterwards no process the script started is alive. Then the same run stopped by
# SIGINT, which also leaves nothing behind.
set -u
src="$1" build="$2"
for p in kamailio sipp stund ffmpeg Xvfb; do command -v "$p" >/dev/null || { echo "no $p"; exit 77; }; done
tmp="$(mktemp -d /tmp/vq-demo-test.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; cat "$tmp/out" 2>/dev/null | tail -60; exit 1; }

pidsOf() { sed -n 's/^demo: stopping //p' "$1" | tail -1; }
noneAlive() {
    local p
    for p in $(pidsOf "$1"); do
        [ -d "/proc/$p" ] && ! grep -q '^State:.*Z' "/proc/$p/status" 2>/dev/null && return 1
    done
    return 0
}

# 1. A bounded run that ends by itself.
env -u DISPLAY VQ_DEMO_DUMP="$tmp/dump" timeout 150 "$src/scripts/demo" --no-build --xvfb --seconds 30 \
    --build-dir "$build" >"$tmp/out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the demo ended with $rc"
[ -n "$(pidsOf "$tmp/out")" ] || fail "the demo named no pids"
noneAlive "$tmp/out" || fail "a process of the demo is still alive: $(pidsOf "$tmp/out")"
python3 - "$tmp/dump.1" "$tmp/dump.2" <<'PY' || fail "the live views did not play"
import json, sys
def pictures(path):
    d = json.load(open(path))
    out = []
    def walk(v):
        s = v.get("state", {})
        if v.get("name") == "picture" and s.get("source") == "pixels":
            out.append(int(s["frame"]))
        for c in v.get("subviews", []):
            walk(c)
    for w in d["windows"]:
        if w["name"] == "mainWindow":
            walk(w["content"])
    return out
a, b = pictures(sys.argv[1]), pictures(sys.argv[2])
print("frame counters", a, b)
assert len(a) == 2 and len(b) == 2, "two live views expected"
# 25 frames a second are sent; a busy machine shows fewer, but they must keep coming.
assert all(y - x >= 10 for x, y in zip(a, b)), "frame counters did not rise"
PY
out="$(cat "$tmp/out")"
grep -q "VQ-REGISTER from=demo expires=[1-9]" <<<"$out" || fail "the account did not register"
grep -q "VQ-REGISTER from=demo expires=0" <<<"$out" || fail "the account did not unregister at quit"
[ "$(grep -c "VQ-INVITE to=cam-" <<<"$out")" = 2 ] || fail "two calls expected"
[ "$(grep -c "VQ-BYE" <<<"$out")" = 2 ] || fail "both calls should end with a BYE"
grep -q "cloud: logins 1 logouts 1" <<<"$out" || fail "one log-in and one log-out expected"
shots=("$build"/shots/shot-*.png)
[ ${#shots[@]} -ge 3 ] || fail "too few screenshots"
last="${shots[-1]}" before="${shots[-2]}"
cmp -s "$last" "$before" && fail "the last two screenshots are the same"
echo "screenshots: $before $last"

# 2. SIGINT after 10 s: everything stops.
env -u DISPLAY timeout 120 "$src/scripts/demo" --no-build --xvfb --seconds 60 --build-dir "$build" \
    >"$tmp/out" 2>&1 &
demo=$!
sleep 10
kill -INT "$demo"
for _ in $(seq 300); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo" 2>/dev/null && fail "the demo did not end after SIGINT"
wait "$demo"
[ -n "$(pidsOf "$tmp/out")" ] || fail "the interrupted demo named no pids"
noneAlive "$tmp/out" || fail "a process of the interrupted demo is still alive"
echo "PASS"
