#!/usr/bin/env bash
# `netlab.sh run` puts the command in the client namespace, passes its exit status on and
# leaves nothing behind, also when it is killed.
set -euo pipefail
script=$1
# Without root there is no lab: skipped (CTest's skip code).
[ "$(id -u)" -eq 0 ] || { echo "needs root; skipped"; exit 77; }
# What this test starts is marked as this suite run's, like what the test binaries start.
export VQ_TEST_RUN=${VQ_TEST_RUN:-$PPID}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
"$script" run -- sh -c 'echo "$VQ_NETLAB_ID" >"$1/id"; ip -o -4 addr show >"$1/addr"; exit 7' sh "$tmp" || rc=$?
[ "$rc" -eq 7 ] || { echo "exit status $rc, expected 7"; exit 1; }
grep -q 'en0 .*inet 10.77.0.10/24' "$tmp/addr" || { echo "en0 missing"; cat "$tmp/addr"; exit 1; }
grep -q 'en1 .*inet 10.77.1.10/24' "$tmp/addr" || { echo "en1 missing"; exit 1; }
id=$(cat "$tmp/id")
if ip netns list | grep -q "vq-$id-"; then echo "namespaces of $id left behind"; exit 1; fi

# An `up` that fails once it has begun (an adapter name the kernel refuses) removes what it made
# and says why.
err=$("$script" up --owner $$ --ifnames this-name-is-far-too-long,en1 2>&1 >/dev/null) && { echo "up did not fail"; exit 1; }
case "$err" in *"unbound variable"*) echo "clean-up failed: $err"; exit 1 ;; esac
if ls /run/netns 2>/dev/null | grep -Eq "^vq-$(printf %x $$)[0-9a-f]{4}-"; then
  echo "a failed up left namespaces:"; ls /run/netns; exit 1
fi

# Killed with SIGKILL, together with everything it started, while the lab is being made: the
# guard still removes every namespace.
setsid "$script" run --cameras 8 -- sleep 30 >/dev/null 2>&1 &
pid=$!
prefix="vq-$(printf %x "$pid")"
seen=0
for _ in $(seq 1000); do
  if ls /run/netns 2>/dev/null | grep -Eq "^$prefix[0-9a-f]{4}-"; then seen=1; break; fi
  sleep 0.01
done
kill -KILL -- -"$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$seen" -eq 1 ] || { echo "no lab appeared"; exit 1; }
for _ in $(seq 200); do
  ls /run/netns 2>/dev/null | grep -Eq "^$prefix[0-9a-f]{4}-" || { echo "ok"; exit 0; }
  sleep 0.05
done
echo "namespaces of a killed run left behind:"; ls /run/netns | grep -E "^$prefix[0-9a-f]{4}-"
exit 1
