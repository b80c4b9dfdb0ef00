# Shell functions both demo tests (DemoXvfbTest.sh, DemoVisteloXvfbTest.sh) source. They expect
# $src, $build and $tmp set and a fail() of the caller's (each prints its own part of the output).

# The pids the demo named when it stopped its processes, from its output file.
pidsOf() { sed -n 's/^demo: stopping //p' "$1" | tail -1; }
# None of those pids is alive (a zombie counts as gone).
noneAlive() {
    local p
    for p in $(pidsOf "$1"); do
        [ -d "/proc/$p" ] && ! grep -q '^State:.*Z' "/proc/$p/status" 2>/dev/null && return 1
    done
    return 0
}
# scripts/demo with the given words first, run for 60 s and stopped by SIGINT after 10 s: it must
# end within 30 s, name its pids and leave none of them alive. Its output is in $tmp/out.
interruptedDemo() {
    env -u DISPLAY timeout 120 "$src/scripts/demo" "$@" --no-build --xvfb --seconds 60 --build-dir "$build" \
        >"$tmp/out" 2>&1 &
    local demo=$!
    sleep 10
    kill -INT "$demo"
    for _ in $(seq 300); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$demo" 2>/dev/null && fail "the demo did not end after SIGINT"
    wait "$demo"
    [ -n "$(pidsOf "$tmp/out")" ] || fail "the interrupted demo named no pids"
    noneAlive "$tmp/out" || fail "a process of the interrupted demo is still alive"
}
