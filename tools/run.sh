#!/usr/bin/env bash
# Builds the system and starts a simulated cluster on this machine: one dorvd for the
# cluster and, on each of three nodes, the automation daemon VEK.Ombreld, the application
# resource manager VEK.Tessikd and the test resource manager VEK.Ninveld. It shows the
# daemons joining their peer group under one master, an application defined and started
# with dorvctl and its state events, a node killed (the others keep quorum and master) and
# started again, the online application kept when undefined without --force, events carried
# by extpublisher to a test event console, a resource group defined, changed, given a node
# equivalency as its allowed nodes and locked through different nodes with a test resource
# and an application as its members (the application starting after the test resource),
# the engine's view of that group, all of it undefined again, then the daemon automating
# groups (started, a failed member restarted, failover from a killed node, a stop request, a
# lock, a move request, and a dependent group failing over with its supporter), and leaves the
# cluster running for dorvctl. Where the machine allows
# network namespaces, every node has a network of its own (dorvctl networks), and a service
# IP address comes online on node2, announced by two gratuitous ARP requests (dorvctl
# watch-arp), and moves to node3.
#
#   tools/run.sh [cluster home]      (default: a new temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

tools/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(tools/build-jobs.sh)}"
cmake --preset default >/dev/null
cmake --build --preset default --target dorvd dorvctl stopqel VEK.Ombreld VEK.Tessikd VEK.Ninveld extpublisher \
  test_event_console event_delivery_tables

bin=$top/build/default
dorvctl=$bin/platform/cli/dorvctl
home=${1:-$(mktemp -d /tmp/vek-cluster.XXXXXX)/cluster}
work=$(dirname "$home")
mkdir -p "$work"
cat > "$work/daemons.conf" <<EOF
* VEK.Ombreld $bin/daemon/VEK.Ombreld
* VEK.Tessikd $bin/Tessik/daemon/VEK.Tessikd
* VEK.Ninveld $bin/Ninvel/VEK.Ninveld
EOF
export DORV_HOME=$home

# Shows a dorvctl command as it can be typed (arguments with spaces or quotes in single
# quotes), then runs it.
show() {
  local line="\$ dorvctl" arg
  for arg in "$@"; do
    case $arg in *[[:space:]\"]*) line+=" '$arg'" ;; *) line+=" $arg" ;; esac
  done
  echo; echo "$line"; "$dorvctl" "$@"
}
# The lines of a node's VEK.Ombreld status that tell its place in the peer group.
place() {
  "$dorvctl" request "$1" VEK.Ombreld status 2>/dev/null |
    grep -E "My Node Name|Master Node Name|In Config State|Joined Member Count|Operational Quorum State" || true
}
# Waits, with a bound, until the named nodes' daemons are in the configuration with the
# given member count.
settle() {
  local count=$1; shift
  for _ in $(seq 300); do
    local ok=1
    for n in "$@"; do
      local s
      s=$(place "$n")
      grep -q "In Config State *: TRUE" <<<"$s" && grep -q "Joined Member Count *: $count\$" <<<"$s" || ok=0
    done
    [ $ok = 1 ] && return 0
    sleep 0.2
  done
  echo "(the peer group did not settle)"
}

# Each node gets a network of its own (a network namespace with eth0 on the cluster's segment)
# where this machine lets dorvd make network namespaces.
networks=()
if unshare --net true 2>/dev/null; then
  networks=(--node-networks)
else
  echo "(network namespaces are not allowed here: the nodes share this machine's network)"
fi
"$dorvctl" create --home "$home" --nodes 3 --daemons "$work/daemons.conf" "${networks[@]}"
show nodes
[ ${#networks[@]} -gt 0 ] && show networks
show daemons
settle 3 node1 node2 node3
echo; echo "Every VEK.Ombreld has joined the peer group \"VEK.Ombrel\" and names the same master:"
for n in node1 node2 node3; do echo "-- $n"; place "$n"; done

# An application's commands that keep its state in a file of the work folder (offline
# at first): <prefix>start.sh, <prefix>stop.sh and <prefix>monitor.sh.
app_commands() {
  local state=$work/${1}state
  echo 2 > "$state"
  printf '#!/bin/sh\necho 1 > %s\n' "$state" > "$work/${1}start.sh"
  printf '#!/bin/sh\necho 2 > %s\n' "$state" > "$work/${1}stop.sh"
  printf '#!/bin/sh\nexit $(cat %s)\n' "$state" > "$work/${1}monitor.sh"
  chmod 755 "$work/${1}start.sh" "$work/${1}stop.sh" "$work/${1}monitor.sh"
}
app_commands ""
node2=$("$dorvctl" nodes --json | sed -n 's/.*"name":"node2","number":2,"id":"\([0-9a-f]*\)".*/\1/p')
# The application class is known once a VEK.Tessikd has announced it: define as soon as it can.
define=(define VEK.Application Name=web "StartCommand=$work/start.sh" "StopCommand=$work/stop.sh"
  "MonitorCommand=$work/monitor.sh" UserName="$(id -un)" ResourceType=0 "NodeIDs=0x$node2")
for _ in $(seq 100); do defined=$("$dorvctl" "${define[@]}" 2>&1) && break; sleep 0.2; done
echo; echo "\$ dorvctl ${define[*]}"; echo "$defined"
timeout 30 "$dorvctl" events VEK.Application --attrs Name --count 2 > "$work/events.txt" 2>&1 &
watcher=$!
sleep 1
show online VEK.Application web
wait "$watcher" || true
echo; echo "The state events of the registration (immediate, then the change):"
cat "$work/events.txt"
show resources VEK.Application --attrs Name,ResourceType,OpState

show kill-node node3
settle 2 node1 node2
echo; echo "node3 is gone; the other two keep quorum and their master:"
for n in node1 node2; do echo "-- $n"; place "$n"; done
show start-node node3
settle 3 node1 node2 node3
echo; echo "node3's daemon joined again and took the group's configuration:"
place node3
show daemons
echo; echo "The application's node decides whether it may go: an online application is kept unless forced."
show undefine VEK.Application web || true

# The daemon's classes are announced once its command threads run: define as soon as it can.
echo; echo "A resource group defined through node2 reaches the master and is seen through every node;"
echo "a lock request placed on it through node3 is replicated, then taken away again:"
rgdefine=(define VEK.ResourceGroup Name=rg1 Priority=5 --node node2)
for _ in $(seq 100); do rgdefined=$("$dorvctl" "${rgdefine[@]}" 2>&1) && break; sleep 0.2; done
echo; echo "\$ dorvctl ${rgdefine[*]}"; echo "$rgdefined"
show resources VEK.ResourceGroup --attrs Name,Priority,NominalState --node node3
echo; echo "A node equivalency of node1 and node2 becomes the group's allowed nodes:"
show define VEK.Equivalency Name=nodes12 MemberClass=VEK.PeerNode Membership=VEK.PeerNode:node1,VEK.PeerNode:node2 \
  --node node3 || true
show change VEK.ResourceGroup rg1 AllowedNode=VEK.Equivalency:nodes12 --node node1 || true
show resources VEK.Equivalency --attrs Name,MemberClass,Membership --node node2
show change VEK.ResourceGroup rg1 Priority=7 --node node1 || true
show action VEK.ResourceGroup SubmitRequest rg1 Priority=1 Action=4 Source=Operator Nodes=u64s: UserID=s: \
  Comments=s:demo --node node3 || true
show action VEK.ResourceGroup SubmitRequest rg1 Priority=1 Action=5 Source=Operator Nodes=u64s: UserID=s: \
  Comments=s:demo --node node1 || true
echo; echo "A test resource and an application become members of rg1, defined through different nodes;"
echo "every node lists them, with their default Mandatory and SelectFromPolicy:"
tdefine=(define VEK.Test Name=t1 "NodeIDs=0x$node2")
for _ in $(seq 100); do tdefined=$("$dorvctl" "${tdefine[@]}" 2>&1) && break; sleep 0.2; done
echo; echo "\$ dorvctl ${tdefine[*]}"; echo "$tdefined"
app_commands app1-
show define VEK.Application Name=app1 "StartCommand=$work/app1-start.sh" "StopCommand=$work/app1-stop.sh" \
  "MonitorCommand=$work/app1-monitor.sh" UserName="$(id -un)" ResourceType=0 "NodeIDs=0x$node2" || true
show define VEK.ManagedResource ManagedResource=VEK.Test:t1 MemberOf=rg1 --node node3 || true
show define VEK.ManagedResource ManagedResource=VEK.Application:app1 MemberOf=rg1 --node node1 || true
show resources VEK.ManagedResource --attrs ManagedResource,MemberOf,Mandatory,SelectFromPolicy --node node2
echo; echo "The application starts after the test resource (Relationship=6, StartAfter):"
show define VEK.ManagedRelationship Name=app1AfterT1 Source=VEK.Application:app1 Target=VEK.Test:t1 Relationship=6 \
  --node node2 || true
show resources VEK.ManagedRelationship --attrs Name,Source,Target,Relationship,Conditional --node node1
show undefine VEK.ManagedRelationship app1AfterT1 --node node3 || true
echo; echo "The master's engine holds the group with its members (nominally offline, so it orders"
echo "nothing for them), as dorvctl diagnose shows through any node:"
show diagnose rg1/ResGroup/VEK.ResourceGroup --node node3 || true
while read -r member; do
  show undefine VEK.ManagedResource --handle "$member" || true
done < <("$dorvctl" resources VEK.ManagedResource --node node2 | sed -n 's/^resource //p')
show undefine VEK.ResourceGroup rg1 --node node2 || true
show undefine VEK.Equivalency nodes12 --node node3 || true


# The daemon automates: groups asked online start with their members, a failed member is
# restarted, the group of a killed node comes online on another, a stop request stops a group
# and a lock freezes one.
# The OpState of a group as the listing shows it ("" while unknown).
group_state() {
  "$dorvctl" resources VEK.ResourceGroup --select "Name == \"$1\"" --attrs OpState --node "$via" 2>/dev/null |
    sed -n 's/^ *OpState = //p' | head -1
}
# Waits, with a bound, until a group is in the state (1 Online, 2 Offline, 3 Failed_Offline).
wait_group() { for _ in $(seq 300); do [ "$(group_state "$1")" = "$2" ] && return 0; sleep 0.1; done; echo "($1 is not in state $2)"; }
# The handle and node of the online constituent of a floating test resource (t unless named),
# as "handle|node".
online_t() {
  local row
  row=$("$dorvctl" resources VEK.Test --select "Name == \"${1:-t}\" && ResourceType == 0 && OpState == 1" --attrs NodeIDs \
    --json --node "$via" 2>/dev/null | grep -o '{[^}]*}' | head -1)
  [ -n "$row" ] || return 0
  local handle id
  handle=$(sed -n 's/.*"handle":"\([^"]*\)".*/\1/p' <<<"$row")
  id=$(sed -n 's/.*"NodeIDs":"\([0-9]*\)".*/\1/p' <<<"$row")
  for n in node1 node2 node3; do
    if [ "$(printf '%u' "$((16#$(node_id $n)))")" = "$id" ]; then echo "$handle|$n"; fi
  done
}
node_id() { "$dorvctl" nodes --json | sed -n "s/.*\"name\":\"$1\",\"number\":[0-9]*,\"id\":\"\\([0-9a-f]*\\)\".*/\\1/p"; }
# Waits, with a bound, until t (or the floating test resource named second) is online on a node
# other than the one given.
wait_t_elsewhere() {
  for _ in $(seq 300); do
    local on
    on=$(online_t "${2:-t}")
    [ -n "$on" ] && [ "${on#*|}" != "$1" ] && return 0
    sleep 0.1
  done
  echo "(${2:-t} is not online on another node)"
}
# dorvctl's resource verbs go through this node (one that is up).
via=node1
# Waits, with a bound, until a watching dorvctl has said that it watches.
watching() { for _ in $(seq 100); do grep -q "^watching" "$1" 2>/dev/null && return 0; sleep 0.1; done; }
submit() {
  show action VEK.ResourceGroup SubmitRequest "$1" Priority=1 Action="$2" Source=Operator Nodes=u64s: UserID=s: \
    Comments=s:demo --node "$via" || true
}
# A floating test resource with a constituent on every node, made a member of the group.
floating_member() {
  show define VEK.Test Name="$1" ResourceType=1 "NodeIDs=0x$(node_id node1),0x$(node_id node2),0x$(node_id node3)" \
    --node "$via" || true
  local aggregate
  aggregate=$("$dorvctl" resources VEK.Test --select "Name == \"$1\" && ResourceType == 1" --attrs Name --node "$via" |
    sed -n 's/^resource //p')
  show define VEK.ManagedResource "ManagedResource=$aggregate" MemberOf="$2" --node "$via" || true
}
echo; echo "The daemon automates. rg1 holds a floating test resource t with a constituent on every node;"
echo "rg2 holds, on node2, an application a that depends on a test resource d (DependsOn, Relationship=7)."
echo "A node's resources are started elsewhere ResourceRestartTimeOut seconds after it left (here 2):"
show change-class VEK.TOLVAControl ResourceRestartTimeOut=2 || true
show define VEK.ResourceGroup Name=rg1 || true
floating_member t rg1
show define VEK.ResourceGroup Name=rg2 || true
show define VEK.Test Name=d "NodeIDs=0x$node2" || true
app_commands a-
show define VEK.Application Name=a "StartCommand=$work/a-start.sh" "StopCommand=$work/a-stop.sh" \
  "MonitorCommand=$work/a-monitor.sh" MonitorCommandPeriod=1 MonitorCommandTimeout=1 UserName="$(id -un)" \
  ResourceType=0 "NodeIDs=0x$node2" || true
show define VEK.ManagedResource ManagedResource=VEK.Test:d MemberOf=rg2 || true
show define VEK.ManagedResource ManagedResource=VEK.Application:a MemberOf=rg2 || true
show define VEK.ManagedRelationship Name=aOnD Source=VEK.Application:a Target=VEK.Test:d Relationship=7 || true
# The groups' OpState changes as dorvctl's events, from here to the end of the automation part.
"$dorvctl" events VEK.ResourceGroup --attrs Name > "$work/group-events.txt" 2>&1 &
groupEvents=$!
watching "$work/group-events.txt"

echo; echo "Both groups asked online (their nominal state): t starts on one node, d and then a on node2:"
show change VEK.ResourceGroup rg1 NominalState=0 || true
show change VEK.ResourceGroup rg2 NominalState=0 || true
wait_group rg1 1
wait_group rg2 1
show resources VEK.ResourceGroup --attrs Name,NominalState,OpState --node "$via"
show resources VEK.Test --select 'Name == "t" || Name == "d"' --attrs Name,ResourceType,NodeIDs,OpState --node "$via"
show resources VEK.Application --select 'Name == "a"' --attrs Name,OpState --node "$via"

on=$(online_t)
echo; echo "t's constituent on ${on#*|} fails (forced failed offline): the daemon restarts it in place,"
echo "and the engine's view of it (dorvctl diagnose .../vars) shows the last action's progress:"
show change VEK.Test --handle "${on%|*}" ForceOpState=3 --node "$via" || true
for _ in $(seq 300); do [ -n "$(online_t)" ] && break; sleep 0.1; done
show resources VEK.Test --select 'Name == "t" && ResourceType == 0' --attrs Name,NodeIDs,OpState --node "$via"
echo; echo "\$ dorvctl diagnose t/Fixed/VEK.Test/${on#*|}/vars --node $via | grep -E 'Resource:|Observed:|order/automation/progress'"
"$dorvctl" diagnose "t/Fixed/VEK.Test/${on#*|}/vars" --node "$via" | grep -E 'Resource:|Observed:|order/automation/progress' || true

running=${on#*|}
# dorvctl goes through a node that stays up.
for via in node1 node2 node3; do [ "$via" != "$running" ] && break; done
echo; echo "The node rg1 runs on ($running) is killed: after ResourceRestartTimeOut rg1 comes online on another node:"
show kill-node "$running"
wait_t_elsewhere "$running"
wait_group rg1 1
show resources VEK.Test --select 'Name == "t" && ResourceType == 0' --attrs Name,NodeIDs,OpState --node "$via"
show resources VEK.ResourceGroup --attrs Name,OpState --node "$via"
show start-node "$running"
settle 3 node1 node2 node3
echo; echo "$running is back; rg1 stays where it runs:"
show resources VEK.Test --select 'Name == "t" && ResourceType == 0 && OpState == 1' --attrs Name,NodeIDs --node "$via"

echo; echo "A stop request on rg2 (Action=1): a goes offline, then d, and the group is Offline:"
submit rg2 1
wait_group rg2 2
show resources VEK.ResourceGroup --attrs Name,OpState --node "$via"
show resources VEK.Test --select 'Name == "d"' --attrs Name,OpState --node "$via"
show resources VEK.Application --select 'Name == "a"' --attrs Name,OpState --node "$via"

echo; echo "A lock on rg1 (Action=4) freezes it: its failed member is left alone until the unlock (Action=5):"
submit rg1 4
on=$(online_t)
show change VEK.Test --handle "${on%|*}" ForceOpState=3 --node "$via" || true
sleep 5
show resources VEK.Test --select 'Name == "t" && ResourceType == 0' --attrs Name,NodeIDs,OpState --node "$via"
submit rg1 5
for _ in $(seq 300); do [ -n "$(online_t)" ] && break; sleep 0.1; done
wait_group rg1 1
show resources VEK.Test --select 'Name == "t" && ResourceType == 0 && OpState == 1' --attrs Name,NodeIDs --node "$via"
show resources VEK.ResourceGroup --attrs Name,OpState --node "$via"
kill "$groupEvents" 2>/dev/null; wait "$groupEvents" 2>/dev/null || true
echo; echo "The groups' OpState events through all of it (dorvctl events VEK.ResourceGroup; 1 Online,"
echo "2 Offline, 3 Failed offline, 5 Pending online, 6 Pending offline):"
cat "$work/group-events.txt"

# Waits, with a bound, until a watching dorvctl has said that it watches.
watching() { for _ in $(seq 100); do grep -q "^watching" "$1" 2>/dev/null && return 0; sleep 0.1; done; }

# A move request moves a group, and a dependent group fails over with its supporter.
# The requests a group holds, as ListRequest lists them; a held move request shows "action::2"
# in the hexadecimal of the action's output.
requests() { "$dorvctl" action VEK.ResourceGroup ListRequest "$1" Option=1 --node "$via" 2>/dev/null; }
move=$(printf 'action::2' | od -An -tx1 | tr -d ' \n')
on=$(online_t)
echo; echo "A move request on rg1 (Action=2): t stops on ${on#*|} and comes online on another node, and"
echo "ListRequest then lists no request left on rg1:"
submit rg1 2
wait_t_elsewhere "${on#*|}"
wait_group rg1 1
for _ in $(seq 100); do requests rg1 | grep -q "$move" || break; sleep 0.1; done
show resources VEK.Test --select 'Name == "t" && ResourceType == 0 && OpState == 1' --attrs Name,NodeIDs --node "$via"
show action VEK.ResourceGroup ListRequest rg1 Option=1 --node "$via" || true

echo; echo "Related groups fail over together: rgDb and rgApp each hold a floating test resource (db, app)"
echo "over the three nodes, and rgApp depends on rgDb (a managed relationship between the groups,"
echo "DependsOn): db comes online first, then app on the same node."
show define VEK.ResourceGroup Name=rgDb --node "$via" || true
floating_member db rgDb
show define VEK.ResourceGroup Name=rgApp --node "$via" || true
floating_member app rgApp
show define VEK.ManagedRelationship Name=appOnDb Source=VEK.ResourceGroup:rgApp Target=VEK.ResourceGroup:rgDb \
  Relationship=7 --node "$via" || true
show change VEK.ResourceGroup rgDb NominalState=0 --node "$via" || true
show change VEK.ResourceGroup rgApp NominalState=0 --node "$via" || true
wait_group rgDb 1
wait_group rgApp 1
for _ in $(seq 300); do [ -n "$(online_t app)" ] && break; sleep 0.1; done
show resources VEK.Test --select '(Name == "db" || Name == "app") && ResourceType == 0 && OpState == 1' \
  --attrs Name,NodeIDs --node "$via"
running=$(online_t db); running=${running#*|}
for via in node1 node2 node3; do [ "$via" != "$running" ] && break; done
timeout 60 "$dorvctl" events VEK.Test --select '(Name == "db" || Name == "app") && ResourceType == 0' --attrs Name \
  --node "$via" > "$work/related-events.txt" 2>&1 &
relatedEvents=$!
watching "$work/related-events.txt"
echo; echo "Their node ($running) is killed: once its suspension ends, db and then app come online on one other node:"
show kill-node "$running"
wait_t_elsewhere "$running" db
wait_t_elsewhere "$running" app
wait_group rgDb 1
wait_group rgApp 1
sleep 1
kill "$relatedEvents" 2>/dev/null; wait "$relatedEvents" 2>/dev/null || true
echo; echo "The constituents' events of coming online (their first states on $running, then db and app"
echo "on one other node, db first):"
grep "OpState=1\$" "$work/related-events.txt" || true
show resources VEK.ResourceGroup --select 'Name == "rgDb" || Name == "rgApp"' --attrs Name,OpState --node "$via"
show start-node "$running"
settle 3 node1 node2 node3

# A service IP address that moves between nodes: a floating VEK.ServiceIP with a constituent
# on node2 and one on node3, each placed as an alias of the node's eth0 when it comes online.
if [ ${#networks[@]} -gt 0 ]; then
  node3=$("$dorvctl" nodes --json | sed -n 's/.*"name":"node3","number":3,"id":"\([0-9a-f]*\)".*/\1/p')
  vip=198.18.0.100
  # The class is known once the VEK.Tessikd of the node dorvctl goes through has announced it
  # again (that node may have just been started): define as soon as it can.
  vipdefine=(define VEK.ServiceIP Name=vip IPAddress=$vip ResourceType=1 "NodeIDs=0x$node2,0x$node3")
  for _ in $(seq 100); do vipdefined=$("$dorvctl" "${vipdefine[@]}" 2>&1) && break; sleep 0.2; done
  echo; echo "\$ dorvctl ${vipdefine[*]}"; echo "$vipdefined"
  # The handle of vip's constituent on the node of the hexadecimal id, once it is known.
  constituent() {
    local id
    id=$(printf '%u' "$((16#$1))")
    for _ in $(seq 100); do
      local h
      h=$("$dorvctl" resources VEK.ServiceIP --select 'Name == "vip" && ResourceType == 0' --attrs NodeIDs --json 2>/dev/null |
        grep -o '{[^}]*}' | grep "\"NodeIDs\":\"$id\"" | sed -n 's/.*"handle":"\([^"]*\)".*/\1/p')
      [ -n "$h" ] && { echo "$h"; return 0; }
      sleep 0.1
    done
  }
  on2=$(constituent "$node2")
  on3=$(constituent "$node3")
  timeout 30 "$dorvctl" events VEK.ServiceIP --select 'Name == "vip" && ResourceType == 0' --attrs Name --count 5 \
    > "$work/vip-events.txt" 2>&1 &
  vipEvents=$!
  timeout 20 "$dorvctl" watch-arp net0 --ip $vip --count 2 > "$work/arp.txt" 2>&1 &
  arp=$!
  watching "$work/vip-events.txt"
  watching "$work/arp.txt"
  show online VEK.ServiceIP --handle "$on2"
  wait "$arp" || true
  echo; echo "The two gratuitous ARP requests of node2 (its MAC address, the service address as sender and target):"
  cat "$work/arp.txt"
  show offline VEK.ServiceIP --handle "$on2"
  show online VEK.ServiceIP --handle "$on3"
  echo; echo "\$ dorvctl exec node3 -- ip -4 address show eth0"
  "$dorvctl" exec node3 -- ip -4 address show eth0 2>/dev/null || true
  wait "$vipEvents" || true
  echo; echo "The OpState events of vip's constituents (their first states, then the move):"
  cat "$work/vip-events.txt"
else
  echo; echo "(no node networks here: the service IP part is skipped, since a node may not change the machine's interfaces)"
fi

# extpublisher carries events to an event console: here the build's test console, reached
# over a socket transport; the events are written to extpublisher's standard input, each
# ended by the byte 0x01. Its files live under a node root of their own in the work folder.
pubnode=$work/extpublisher
mkdir -p "$pubnode/etc/Ostrel/mok" "$pubnode/usr/share/dorv"
ln -sfn "$bin/nls" "$pubnode/usr/share/dorv/nls"
"$bin/event_delivery/testing/test_event_console" --output "$work/console.out" --summary "$work/console.summary" \
  > "$work/console.port" &
console=$!
for _ in $(seq 100); do grep -q '>' "$work/console.port" && break; sleep 0.05; done
port=$(tr -dc 0-9 < "$work/console.port")
printf 'TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=%s\ncPortMapper=NO\nConnectionMode=CO\nBufferEvents=NO\n' \
  "$port" > "$pubnode/etc/Ostrel/mok/adapter.conf"
echo; echo "\$ printf 'Demo;n=1\\x01Demo;n=2\\x01Demo;n=3\\x01' | extpublisher /etc/Ostrel/mok/adapter.conf"
status=0
printf 'Demo;n=1\x01Demo;n=2\x01Demo;n=3\x01' |
  DORV_NODE_ROOT=$pubnode ORSDIR=$bin/ors "$bin/event/publisher/extpublisher" /etc/Ostrel/mok/adapter.conf || status=$?
echo "exit status $status; the console received (connection, event):"
for _ in $(seq 100); do [ "$(wc -l < "$work/console.out" 2>/dev/null || echo 0)" -ge 3 ] && break; sleep 0.05; done
cat "$work/console.out"
kill "$console"; wait "$console" 2>/dev/null || true

echo
echo "The cluster is running in $home. Try:"
echo "  export DORV_HOME=$home"
echo "  $dorvctl --help"
echo "  $dorvctl stop"
