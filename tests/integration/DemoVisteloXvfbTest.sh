#!/usr/bin/env bash
# scripts/demo vistelo end to end under its own Xvfb: the Windows cameras' world and Vistelo for a
# bounded time. The account logs in, the four cameras' live video windows play (frame counters
# rising over the last 5 s in the UI dump; in the last screenshot before the end each pane's
# picture is a frame of its own camera's clip scaled to the pane, and differs from the shot
# before); the program played the first camera's tone (its frequency measured); the peers saw five
# registrations (the account and the four cameras), four calls answered and ended by BYE, each
# camera's scenario passed, the log-in and the log-out; afterwards no process the script started
# is alive and the world's ports are free. Then the same run stopped by SIGINT after 10 s, which
# also leaves nothing behind.
set -u
src="$1" build="$2"
for p in kamailio sipp stund ffmpeg Xvfb; do command -v "$p" >/dev/null || { echo "no $p"; exit 77; }; done
tmp="$(mktemp -d /tmp/vq-demo-vistelo-test.XXXXXX)"
# Each run its own screenshots: two runs at once share the build folder.
export VQ_DEMO_SHOTS="$tmp/shots"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; grep -v "REGISTER from=wcam" "$tmp/out" 2>/dev/null | tail -60; exit 1; }

# pidsOf, noneAlive and interruptedDemo.
. "$src/tests/integration/DemoTestLib.sh"
# The world's cloud and SIP ports from its start line, each free to bind again.
portsFree() {
    python3 - "$1" <<'PY'
import re, socket, sys
text = open(sys.argv[1]).read()
m = re.search(r"world: up \(cloud http://127\.0\.0\.1:(\d+), SIP 127\.0\.0\.1:(\d+)", text)
assert m, "no world start line"
for port, kind in ((int(m.group(1)), socket.SOCK_STREAM), (int(m.group(2)), socket.SOCK_DGRAM)):
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.close()
PY
}

# 1. A bounded run that ends by itself.
env -u DISPLAY VQ_DEMO_DUMP="$tmp/dump" VQ_DEMO_SOUND="$tmp/sound.pcm" timeout 240 \
    "$src/scripts/demo" vistelo --no-build --xvfb --seconds 40 --build-dir "$build" >"$tmp/out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the demo ended with $rc"
[ -n "$(pidsOf "$tmp/out")" ] || fail "the demo named no pids"
noneAlive "$tmp/out" || fail "a process of the demo is still alive: $(pidsOf "$tmp/out")"
portsFree "$tmp/out" || fail "a port of the world is still taken"

# The panes: frame counters rising, and where each one's picture lies on the screen.
python3 - "$tmp/dump.1" "$tmp/dump.2" >"$tmp/panes" <<'PY' || fail "the four live video windows did not play"
import json, re, sys
def panes(path):
    d = json.load(open(path))
    out = {}
    for w in d["windows"]:
        if not w.get("shown"):
            continue
        found = {}
        def walk(v, x, y):
            f = v["frame"]
            ax, ay = x + f[0], y + f[1]
            if v.get("name") == "TextCaption":
                m = re.search(r"\((\w+)\)", v.get("state", {}).get("text", ""))
                if m:
                    found["serial"] = m.group(1)
            s = v.get("state", {})
            if v.get("name") == "VideoSurface" and s.get("source") == "pixels":
                found["pane"] = (int(ax), int(ay), int(f[2]), int(f[3]), int(s["frame"]))
            for c in v.get("subviews", []):
                walk(c, ax, ay)
        walk(w["content"], w["frame"][0], w["frame"][1])
        if "pane" in found and "serial" in found:
            out[found["serial"]] = found["pane"]
    return out
a, b = panes(sys.argv[1]), panes(sys.argv[2])
print("frame counters", {k: v[4] for k, v in a.items()}, {k: v[4] for k, v in b.items()}, file=sys.stderr)
assert len(b) == 4 and set(a) == set(b), "four live video panes expected"
# 25 frames a second are sent; a busy machine shows fewer, but they must keep coming.
assert all(b[k][4] - a[k][4] >= 10 for k in b), "frame counters did not rise"
for k, (x, y, w, h, _) in sorted(b.items()):
    print(k, x, y, w, h)
PY

# The last screenshot before the end of the dump, and the one before it.
shots=()
for s in "$VQ_DEMO_SHOTS"/shot-*.png; do
    [ "$s" -nt "$tmp/dump.2" ] || shots+=("$s")
done
[ ${#shots[@]} -ge 3 ] || fail "too few screenshots"
last="${shots[-1]}" before="${shots[-2]}"
cmp -s "$last" "$before" && fail "the last two screenshots are the same"
echo "screenshots: $before $last"
# Each pane's picture (inside its 3-pixel frame) against every frame of its camera's clip scaled to
# it: the closest one must be near, as only the picture of that clip can be.
while read -r serial x y w h; do
    clip="$build/demo-clips/win-$serial-640x480.h264"
    [ -f "$clip" ] || fail "no clip $clip"
    pw=$((w - 6)) ph=$((h - 6))
    ffmpeg -nostdin -loglevel error -i "$last" -i "$clip" -lavfi \
        "[0:v]crop=$pw:$ph:$((x + 3)):$((y + 3)),format=rgb24,loop=loop=-1:size=1[p];[1:v]scale=$pw:$ph:flags=fast_bilinear,format=rgb24[c];[p][c]psnr=stats_file=$tmp/psnr-$serial:shortest=1" \
        -f null - || fail "ffmpeg could not compare the pane of $serial"
    best="$(sed -n 's/.*psnr_avg:\([0-9.]*\|inf\).*/\1/p' "$tmp/psnr-$serial" | sort -g | tail -1)"
    echo "pane $serial: best PSNR $best dB against its clip"
    python3 -c "import sys; sys.exit(0 if float('$best') >= 25 else 1)" || fail "the pane of $serial shows no frame of its clip"
done <"$tmp/panes"

# The first camera's tone (440 Hz) in what the program played. The device plays every window's
# buffer, silent ones as zeros; A-law never decodes to 0, so the sound is the runs without a zero
# sample, and its frequency their zero crossings over their length.
python3 - "$tmp/sound.pcm" <<'PY' || fail "the first camera's tone was not played"
import struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
heard = crossings = 0
prev = 0
for s in samples:
    if s == 0:
        prev = 0
        continue
    heard += 1
    if prev and (prev < 0) != (s < 0):
        crossings += 1
    prev = s
assert heard >= 2 * 8000, "less than two seconds of sound played (%d samples)" % heard
hz = crossings / 2 / (heard / 8000)
print("played tone %.0f Hz over %.1f s of sound" % (hz, heard / 8000))
# Another camera's tone (660, 880, 1100 Hz) or a mix of them lies outside.
assert 420 <= hz <= 460, "the tone is not the first camera's 440 Hz"
PY

out="$(cat "$tmp/out")"
grep -q "VQ-REGISTER from=demo expires=[1-9]" <<<"$out" || fail "the account did not register"
grep -q "VQ-REGISTER from=demo expires=0" <<<"$out" || fail "the account did not unregister at quit"
for cam in porch garden garage attic; do
    grep -q "VQ-REGISTER from=wcam-$cam expires=60" <<<"$out" || fail "camera $cam did not register"
    grep -q "camera wcam-$cam: INVITE 1 BYE 1 sipp passed" <<<"$out" || fail "camera $cam: one call answered and ended by BYE expected"
done
[ "$(grep -c "VQ-INVITE to=wcam-" <<<"$out")" = 4 ] || fail "four calls expected"
[ "$(grep -c "VQ-BYE" <<<"$out")" = 4 ] || fail "each call should end with a BYE"
grep -q "cloud: logins 1 logouts 1" <<<"$out" || fail "one log-in and one log-out expected"

# 2. SIGINT after 10 s: everything stops.
interruptedDemo vistelo
if grep -q "^world: up" "$tmp/out"; then portsFree "$tmp/out" || fail "a port of the interrupted world is still taken"; fi
echo "PASS"
