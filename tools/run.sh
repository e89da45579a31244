#!/usr/bin/env bash
# Builds the system and starts a simulated cluster on this machine: one dorvd for the
# cluster and, on each node, a daemon that joins the provider group "demo" through group
# services. It then shows the cluster at work (membership and leader, a node killed and
# restarted, a partition healed) and leaves the cluster running for dorvctl.
#
#   tools/run.sh [cluster home]      (default: a new temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

tools/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(tools/build-jobs.sh)}"
cmake --preset default >/dev/null
cmake --build --preset default --target dorvd dorvctl stopqel hub_test_daemon

bin=$top/build/default
dorvctl=$bin/platform/cli/dorvctl
home=${1:-$(mktemp -d /tmp/vek-cluster.XXXXXX)/cluster}
daemons=$(dirname "$home")/daemons.conf
mkdir -p "$(dirname "$home")"
echo "* member $bin/tests/cluster/hub_test_daemon --join demo" > "$daemons"
export DORV_HOME=$home

show() { echo; echo "\$ dorvctl $*"; "$dorvctl" "$@"; }
members() { for n in node1 node2 node3; do echo "$n: $("$dorvctl" request "$n" member other --code 6 2>&1 | head -1)"; done; }
# Waits, with a bound, until every node's member reports the given member count.
settle() {
  for _ in $(seq 100); do
    local ok=1
    for n in node1 node2 node3; do
      "$dorvctl" request "$n" member other --code 6 2>/dev/null | head -1 | grep -q "members=$(printf '%s' "$1")" || ok=0
    done
    [ $ok = 1 ] && return 0
    sleep 0.1
  done
  echo "(the group did not settle)"
}

"$dorvctl" create --home "$home" --nodes 3 --daemons "$daemons"
show nodes
show daemons
settle '[0-9]*,[0-9]*,[0-9]*'
echo; echo "Group \"demo\": every member sees the same membership, oldest first; the first is the leader."
members

show kill-node node2
show nodes
show start-node node2
settle '[0-9]*,[0-9]*,[0-9]*'
echo; echo "node2's member joined again, last in the order:"
members

show partition node1
show nodes
show heal
settle '[0-9]*,[0-9]*,[0-9]*'
echo; echo "After the heal the smaller side's daemons were restarted and joined again:"
members
show daemons

echo
echo "The cluster is running in $home. Try:"
echo "  export DORV_HOME=$home"
echo "  $dorvctl --help"
echo "  $dorvctl stop"
