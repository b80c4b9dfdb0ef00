#!/usr/bin/env bash
# `netlab.sh run` puts the command in the client namespace, passes its exit status on and
# leaves nothing behind.
set -euo pipefail
script=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root; skipped"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
"$script" run -- sh -c 'echo "$VQ_NETLAB_ID" >"$1/id"; ip -o -4 addr show >"$1/addr"; exit 7' sh "$tmp" || rc=$?
[ "$rc" -eq 7 ] || { echo "exit status $rc, expected 7"; exit 1; }
grep -q 'en0 .*inet 10.77.0.10/24' "$tmp/addr" || { echo "en0 missing"; cat "$tmp/addr"; exit 1; }
grep -q 'en1 .*inet 10.77.1.10/24' "$tmp/addr" || { echo "en1 missing"; exit 1; }
id=$(cat "$tmp/id")
if ip netns list | grep -q "vq-$id-"; then echo "namespaces of $id left behind"; exit 1; fi
echo "ok"
