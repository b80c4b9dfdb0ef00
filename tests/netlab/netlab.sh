#!/usr/bin/env bash
# A throw-away network of namespaces for tests that broadcast, flush ARP or use raw sockets.
#
#   netlab.sh up [options]        create a lab, print its id; the lab belongs to the calling process
#                                 (with --guard, stdin is a pipe the owner holds open: when the
#                                 owner ends in any way, even while the lab is being made, a guard
#                                 process takes the lab down)
#   netlab.sh down ID             stop every process inside the lab and delete its namespaces
#   netlab.sh guard ID            wait for end of file on stdin, then take lab ID down
#   netlab.sh run [options] -- CMD ARGS...
#                                 create a lab, run CMD inside its client namespace, always take the
#                                 lab down afterwards; exits with CMD's status
#   netlab.sh exec ID ROLE CMD... run CMD inside namespace ROLE (client, sw, cam0-0, ..., wan)
#   netlab.sh env ID              print the lab's description (shell variable assignments)
#   netlab.sh reap                take down labs whose owner process has gone
#
# Options of up/run:
#   --cameras N        camera namespaces per subnet (default 1)
#   --ifnames A,B      names of the client's two adapters (default en0,en1)
#   --wan              add a namespace "wan" behind the gateway namespace, with forwarding on in
#                      the gateway namespace (for NAT tests); still nothing leaves the lab
#   --owner PID        the process whose end lets `reap` remove the lab (default: the caller)
#   --guard            (up only) start a guard on stdin before the first namespace is made
#
# Topology (every lab uses the same addresses; labs are separate namespaces and never meet):
#   client  en0 10.77.0.10/24 --- br0 (sw, gateway 10.77.0.1) --- cam0-<i> eth0 10.77.0.<20+i>
#           en1 10.77.1.10/24 --- br1 (sw, gateway 10.77.1.1) --- cam1-<i> eth0 10.77.1.<20+i>
#   wan     eth0 10.77.9.2/24 --- sw up0 10.77.9.1 (only with --wan)
# The client has default routes through both gateways (en0 first). The gateway namespace has no
# link to the host, so no route leads out of the lab.
set -eEuo pipefail
shopt -s inherit_errexit

STATE_ROOT=${VQ_NETLAB_STATE:-/run/vq-netlab}
SELF=$(readlink -f "$0")

die() { echo "netlab: $*" >&2; exit 1; }

need_root() {
  [ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"
  command -v ip >/dev/null || die "needs iproute2"
}

ns_name() { echo "vq-$1-$2"; }

# Deterministic, locally administered MACs: 02:51:<subnet>:<role>:00:<host>.
mac_for() { printf '02:51:%02x:%02x:00:%02x' "$1" "$2" "$3"; }

# A namespace of the lab: IPv4 only, so that no router solicitation or MLD report shows up in
# a test's capture.
new_ns() {
  # Listed before it exists, so that a down taking over from a killed `up` misses nothing.
  echo "$1" >>"$dir/namespaces"
  ip netns add "$1"
  ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$1" link set lo up
}

lab_up() {
  local cameras=1 ifnames="en0,en1" wan=0 owner=$PPID guard=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --cameras) cameras=$2; shift 2 ;;
      --ifnames) ifnames=$2; shift 2 ;;
      --wan) wan=1; shift ;;
      --owner) owner=$2; shift 2 ;;
      --guard) guard=1; shift ;;
      *) die "unknown option $1" ;;
    esac
  done
  [[ "$cameras" =~ ^[0-9]+$ ]] && [ "$cameras" -le 8 ] || die "--cameras must be 0..8"
  local if0=${ifnames%%,*} if1=${ifnames#*,}
  [ -n "$if0" ] && [ -n "$if1" ] && [ "$if0" != "$if1" ] || die "--ifnames needs two names"

  need_root
  lab_reap >/dev/null 2>&1 || true
  mkdir -p "$STATE_ROOT"
  local id
  id=$(printf '%x%04x' "$owner" $((RANDOM)))
  local dir=$STATE_ROOT/$id
  # The state appears with its owner already in it, so a concurrent reap never takes a lab
  # that is being made for a living process.
  local tmp=$STATE_ROOT/.$id.new
  mkdir "$tmp" || die "lab $id exists"
  echo "$owner" >"$tmp/owner"
  : >"$tmp/namespaces"
  # Held while the lab is made: a down (the guard's, a reap's) waits until every namespace is listed.
  exec 7<"$tmp"
  flock 7
  mv -T "$tmp" "$dir" || { rm -rf "$tmp"; die "lab $id exists"; }

  # From here on any way out but success takes down whatever was made. The id is put into the
  # trap now: the trap runs after this function's locals are gone.
  # shellcheck disable=SC2064
  trap "rc=\$?; exec 7<&-; [ \$rc -eq 0 ] || lab_down $id >/dev/null 2>&1; exit \$rc" EXIT
  if [ "$guard" -eq 1 ]; then
    # The guard reads the owner's pipe (our stdin) and holds nothing else of ours.
    setsid -f "$SELF" guard "$id" >/dev/null 2>&1 7<&- 8<&- 9<&-
  fi

  local client sw
  client=$(ns_name "$id" client)
  sw=$(ns_name "$id" sw)
  for n in "$client" "$sw"; do
    new_ns "$n"
  done
  # The gateway namespace never forwards unless a NAT test asks for it.
  ip netns exec "$sw" sysctl -qw net.ipv4.ip_forward=0

  local s ifn
  for s in 0 1; do
    ifn=$if0; [ "$s" -eq 1 ] && ifn=$if1
    ip -n "$sw" link add "br$s" address "$(mac_for "$s" 1 1)" type bridge
    ip -n "$sw" addr add "10.77.$s.1/24" dev "br$s"
    ip -n "$sw" link set "br$s" up
    ip -n "$client" link add "$ifn" address "$(mac_for "$s" 0 10)" type veth peer name "c$s" netns "$sw"
    ip -n "$sw" link set "c$s" master "br$s" up
    ip -n "$client" addr add "10.77.$s.10/24" dev "$ifn"
    ip -n "$client" link set "$ifn" up
    local i cam
    for ((i = 0; i < cameras; i++)); do
      cam=$(ns_name "$id" "cam$s-$i")
      new_ns "$cam"
      ip -n "$cam" link add eth0 address "$(mac_for "$s" 2 $((20 + i)))" type veth peer name "k$s$i" netns "$sw"
      ip -n "$sw" link set "k$s$i" master "br$s" up
      ip -n "$cam" addr add "10.77.$s.$((20 + i))/24" dev eth0
      ip -n "$cam" link set eth0 up
      ip -n "$cam" route add default via "10.77.$s.1"
    done
  done
  ip -n "$client" route add default via 10.77.0.1 dev "$if0" metric 100
  ip -n "$client" route add default via 10.77.1.1 dev "$if1" metric 200

  if [ "$wan" -eq 1 ]; then
    local w
    w=$(ns_name "$id" wan)
    new_ns "$w"
    ip -n "$w" link add eth0 address "$(mac_for 9 2 2)" type veth peer name up0 netns "$sw"
    ip -n "$sw" addr add 10.77.9.1/24 dev up0
    ip -n "$sw" link set up0 up
    ip -n "$w" addr add 10.77.9.2/24 dev eth0
    ip -n "$w" link set eth0 up
    ip -n "$w" route add default via 10.77.9.1
    ip netns exec "$sw" sysctl -qw net.ipv4.ip_forward=1
  fi

  # Bridges forward only after their ports settle; wait until every port forwards (bounded).
  local tries=0
  while ip -n "$sw" -o link show type bridge_slave 2>/dev/null | grep -qv 'state UP'; do
    tries=$((tries + 1)); [ $tries -le 100 ] || die "bridge ports did not come up"
    sleep 0.05
  done

  {
    echo "VQ_NETLAB_ID=$id"
    echo "VQ_NETLAB_CLIENT_NS=$client"
    echo "VQ_NETLAB_SW_NS=$sw"
    echo "VQ_NETLAB_CAMERAS=$cameras"
    echo "VQ_NETLAB_IF0=$if0"
    echo "VQ_NETLAB_IF1=$if1"
    for s in 0 1; do
      echo "VQ_NETLAB_CLIENT_IP$s=10.77.$s.10"
      echo "VQ_NETLAB_CLIENT_MAC$s=$(mac_for "$s" 0 10)"
      echo "VQ_NETLAB_GATEWAY_IP$s=10.77.$s.1"
      echo "VQ_NETLAB_GATEWAY_MAC$s=$(mac_for "$s" 1 1)"
      echo "VQ_NETLAB_MASK$s=255.255.255.0"
      echo "VQ_NETLAB_BROADCAST$s=10.77.$s.255"
    done
    echo "VQ_NETLAB_WAN=$wan"
  } >"$dir/env"
  trap - EXIT
  exec 7<&-
  echo "$id"
}

# Stops every process whose network namespace is one of the lab's (never the owner or this
# script), then deletes the namespaces. Safe to run twice and concurrently.
lab_down() {
  local id=$1 dir=$STATE_ROOT/$1
  [[ "$id" =~ ^[0-9a-f]+$ ]] || die "bad lab id"
  # The lock is the state directory itself, so no lock file outlives a lab.
  { exec 8<"$dir"; } 2>/dev/null || return 0
  flock 8
  [ -d "$dir" ] || { exec 8<&-; return 0; }
  local owner
  owner=$(cat "$dir/owner" 2>/dev/null || echo 0)
  local n pids p round
  for round in 1 2 3 4 5 6 7 8 9 10; do
    pids=""
    for n in $(cat "$dir/namespaces" 2>/dev/null); do
      for p in $(ip netns pids "$n" 2>/dev/null); do
        [ "$p" = "$owner" ] || [ "$p" = "$$" ] || pids="$pids $p"
      done
    done
    [ -n "$pids" ] || break
    if [ $round -le 5 ]; then kill -TERM $pids 2>/dev/null || true; else kill -KILL $pids 2>/dev/null || true; fi
    sleep 0.1
  done
  for n in $(cat "$dir/namespaces" 2>/dev/null); do
    ip netns del "$n" 2>/dev/null || true
  done
  rm -rf "$dir"
  exec 8<&-
}

lab_reap() {
  [ -d "$STATE_ROOT" ] || return 0
  local d id owner
  for d in "$STATE_ROOT"/*/; do
    [ -d "$d" ] || continue
    id=$(basename "$d")
    owner=$(cat "$d/owner" 2>/dev/null || echo 0)
    if [ "$owner" = 0 ] || ! kill -0 "$owner" 2>/dev/null; then
      lab_down "$id"
      echo "reaped $id"
    fi
  done
}

lab_guard() {
  local id=$1
  # Holds no terminal and no working directory of the test; ends when the lab is gone.
  cd /
  cat >/dev/null || true
  lab_down "$id" >/dev/null 2>&1 || true
}

lab_run() {
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ "${1:-}" = "--" ] || die "run needs -- CMD"
  shift
  [ $# -gt 0 ] || die "run needs a command"
  need_root
  # Even a SIGKILL of this script, also while the lab is being made, must not leave the lab
  # behind: the guard that `up` starts waits on a pipe that only this script holds.
  # (Opened read-write first so that neither side blocks on the open.)
  local gdir
  gdir=$(mktemp -d)
  mkfifo "$gdir/guard"
  exec 9<>"$gdir/guard"
  RUN_LAB=$(lab_up --guard --owner $$ "${opts[@]}" <"$gdir/guard") || { rm -rf "$gdir"; exit 1; }
  rm -rf "$gdir"
  local id=$RUN_LAB dir=$STATE_ROOT/$RUN_LAB
  trap 'lab_down "$RUN_LAB"' EXIT
  trap 'exit 130' INT TERM
  set -a
  # shellcheck disable=SC1090
  . "$dir/env"
  set +a
  export VQ_NETLAB_SCRIPT=$SELF
  local rc=0
  ip netns exec "$VQ_NETLAB_CLIENT_NS" "$@" 9>&- || rc=$?
  return $rc
}

cmd=${1:-}
[ -n "$cmd" ] || die "usage: netlab.sh up|down|guard|run|exec|env|reap ..."
shift
case "$cmd" in
  up) lab_up "$@" ;;
  down) [ $# -eq 1 ] || die "down ID"; need_root; lab_down "$1" ;;
  guard) [ $# -eq 1 ] || die "guard ID"; lab_guard "$1" ;;
  run) lab_run "$@" ;;
  exec)
    [ $# -ge 3 ] || die "exec ID ROLE CMD..."
    id=$1 role=$2; shift 2
    [ -d "$STATE_ROOT/$id" ] || die "no lab $id"
    exec ip netns exec "$(ns_name "$id" "$role")" "$@" ;;
  env) [ $# -eq 1 ] || die "env ID"; cat "$STATE_ROOT/$1/env" ;;
  reap) need_root; lab_reap ;;
  *) die "unknown command $cmd" ;;
esac
