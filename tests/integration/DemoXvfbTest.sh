#!/usr/bin/env bash
# scripts/demo end to end under its own Xvfb: the world and VisteloMac for a bounded time; the
# account logs in from the panel and both cameras play (frame counters rising over the last 5 s
# in the UI dump, the last screenshot differing from the one before, each of its pictures the
# picture of a frame of its camera's clip); the peers saw the account's registration and each
# camera's own (refreshed), the tone of the camera listened to, both calls and their BYE at quit, the log-in and the log-out;
# afterwards no process the script started is alive. Then the same run stopped by SIGINT, which
# also leaves nothing behind, and a start on a taken SIP port, which names it and leaves nothing.
set -u
src="$1" build="$2"
for p in kamailio sipp stund ffmpeg Xvfb; do command -v "$p" >/dev/null || { echo "no $p"; exit 77; }; done
tmp="$(mktemp -d /tmp/vq-demo-test.XXXXXX)"
# Each run its own screenshots: two runs at once share the build folder.
export VQ_DEMO_SHOTS="$tmp/shots"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; cat "$tmp/out" 2>/dev/null | tail -60; exit 1; }

# pidsOf, noneAlive and interruptedDemo.
. "$src/tests/integration/DemoTestLib.sh"

# 1. A bounded run that ends by itself.
env -u DISPLAY VQ_DEMO_DUMP="$tmp/dump" VQ_WORLD_REFRESH_MS=5000 timeout 160 "$src/scripts/demo" --no-build --xvfb --seconds 40 \
    --build-dir "$build" >"$tmp/out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the demo ended with $rc"
[ -n "$(pidsOf "$tmp/out")" ] || fail "the demo named no pids"
noneAlive "$tmp/out" || fail "a process of the demo is still alive: $(pidsOf "$tmp/out")"
# Its servers' ports are free again: the cloud service's (TCP) and the SIP server's (UDP).
python3 - "$(grep -m1 '^world: up' "$tmp/out")" <<'PY' || fail "a port of the demo is still held"
import re, socket, sys
m = re.search(r"cloud http://127\.0\.0\.1:(\d+)/.*SIP 127\.0\.0\.1:(\d+)", sys.argv[1])
assert m, sys.argv[1]
for kind, port in ((socket.SOCK_STREAM, int(m.group(1))), (socket.SOCK_DGRAM, int(m.group(2)))):
    s = socket.socket(socket.AF_INET, kind)
    if kind == socket.SOCK_STREAM:  # closed connections may wait; a listener still fails the bind
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.close()
PY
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
[ "$(grep -c "sipp errors 0" <<<"$out")" = 2 ] || fail "a camera's sipp got a request its scenario does not answer"
# The shots of the live run: those written before the UI script's last dump, right before it closes
# the window (a shot due at that moment may show the window going).
mapfile -t shots < <(find "$VQ_DEMO_SHOTS" -name 'shot-*.png' ! -newer "$tmp/dump.2" | sort)
[ ${#shots[@]} -ge 3 ] || fail "too few screenshots"
last="${shots[-1]}" before="${shots[-2]}"
cmp -s "$last" "$before" && fail "the last two screenshots are the same"
echo "screenshots: $before $last"
# The UI script listens to the view played last: its camera's tone reaches the client (at least
# 2 s of 20 ms packets before anything is refused) and the view shows it listens.
delivered="$(sed -n 's/.*tone packets sent [0-9]*, \([0-9]*\) of them before a refusal.*/\1/p' <<<"$out" | sort -n | tail -1)"
[ "${delivered:-0}" -ge 100 ] || fail "the tone did not reach the listening client (${delivered:-no} packets)"
python3 - "$tmp/dump.2" <<'PY' || fail "no view shows that it listens"
import json, sys
shown = []
def walk(v):
    if v.get("name") == "listenFlag" and not v.get("hidden"):
        shown.append(v)
    for c in v.get("subviews", []):
        walk(c)
for w in json.load(open(sys.argv[1]))["windows"]:
    if w["name"] == "mainWindow":
        walk(w["content"])
assert len(shown) == 1, shown
PY
for cam in cam-hall cam-yard; do
    [ "$(grep -c "VQ-REGISTER from=$cam expires=60" <<<"$out")" -ge 2 ] || fail "$cam did not register and refresh"
done
# Each picture of the last screenshot, where the dump puts its image view, against every frame of
# the clips scaled to the view's size: the closest has a PSNR of at least 30 dB, each camera's clip
# matching one picture. Compared where the grid's controls leave the picture free, and after
# averaging 4x4 blocks, since the application's scaler and ffmpeg's differ on the clips' sharp edges.
python3 - "$tmp/dump.2" "$last" "$build/demo-clips" <<'PY' || fail "the pictures are not the cameras' clips"
import json, re, subprocess, sys
dump, shot, clips = sys.argv[1:4]
pics = []
def walk(v, x, y):
    f = v.get("frame", [0, 0, 0, 0])
    x, y = x + f[0], y + f[1]
    if v.get("name") == "picture" and (v.get("state") or {}).get("source") == "pixels":
        pics.append((x, y, f[2], f[3]))
    for c in v.get("subviews", []):
        walk(c, x, y)
for w in json.load(open(dump))["windows"]:
    if w["name"] == "mainWindow":
        walk(w["content"], w["frame"][0], w["frame"][1])
assert len(pics) == 2, pics
def best(pic, clip):
    x, y, w, h = pic
    pw, ph = round(w), round(h)
    cx, cy, cw, ch = round(pw * 0.1), round(ph * 0.15), round(pw * 0.5) // 4 * 4, round(ph * 0.6) // 4 * 4
    down = f"scale={cw // 4}:{ch // 4}:flags=area"
    graph = (f"[0:v]format=rgb24,crop={cw}:{ch}:{round(x) + cx}:{round(y) + cy},{down}[a];"
             f"[1:v]scale={pw}:{ph}:flags=bicubic,format=rgb24,crop={cw}:{ch}:{cx}:{cy},{down}[b];"
             f"[a][b]psnr=stats_file=-:shortest=1")
    r = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-loop", "1", "-framerate", "25", "-i", shot,
                        "-i", clip, "-filter_complex", graph, "-f", "null", "-"], capture_output=True, text=True,
                       timeout=120)
    vals = [float(v) for v in re.findall(r"psnr_avg:([0-9.]+|inf)", r.stdout.replace("inf", "99"))]
    assert vals, r.stderr
    return max(vals)
names = ["testsrc", "testsrc2"]
score = [[best(p, f"{clips}/{n}-640x480.h264") for n in names] for p in pics]
print("PSNR of the closest frames (picture by clip)", score)
assert min(score[0][0], score[1][1]) >= 30 or min(score[0][1], score[1][0]) >= 30, "no picture matches its clip"
PY

# 2. SIGINT after 10 s: everything stops.
interruptedDemo

# 3. A start failure: the SIP port is taken. The cause is named and nothing is left running.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True); time.sleep(120)' >"$tmp/taken" &
holder=$!
for _ in $(seq 50); do [ -s "$tmp/taken" ] && break; sleep 0.1; done
port="$(cat "$tmp/taken")"
env -u DISPLAY timeout 60 "$src/scripts/demo" --no-build --xvfb --seconds 20 --sip-port "$port" --build-dir "$build" \
    >"$tmp/out" 2>&1
rc=$?
kill "$holder" 2>/dev/null
[ "$rc" != 0 ] || fail "a demo on a taken port ended with 0"
grep -q "the SIP port 127.0.0.1:$port cannot be used: Address already in use" "$tmp/out" || fail "the taken port not named"
noneAlive "$tmp/out" || fail "a process of the failed demo is still alive"
echo "PASS"
