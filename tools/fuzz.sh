#!/usr/bin/env bash
# Builds the fuzz targets and every library with clang (whose lock analysis checks the
# libraries) and runs each fuzz target for a bounded time over its seed corpus. New inputs
# go to a scratch folder, so the tree's corpus stays as committed.
#
#   tools/fuzz.sh [seconds per target]      (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# <folder of the target under the tree> <target>
targets=(
  "engine/language/fuzz engine_language_datavector_fuzz"
  "event_delivery/fuzz/config_filter event_delivery_config_filter_fuzz"
  "event_delivery/fuzz/codeset event_delivery_codeset_fuzz"
  "event_delivery/fuzz/cache event_delivery_cache_fuzz"
  "event_delivery/fuzz/receive event_delivery_receive_fuzz"
  "event_delivery/fuzz/evmsg event_delivery_evmsg_fuzz"
  "event_delivery/fuzz/range event_delivery_range_fuzz"
  "grindle/stream/fuzz grindle_stream_fuzz"
  "event/publisher/fuzz/config event_publisher_config_fuzz"
  "event/publisher/fuzz/event event_publisher_event_fuzz"
  "event/plugins/mok/fuzz event_plugins_mok_record_fuzz"
  "daemon/core/fuzz daemon_core_request_fuzz"
  "daemon/peer/fuzz daemon_peer_replace_select_fuzz"
  "daemon/core/fuzz/control daemon_core_control_input_fuzz"
  "daemon/bridge/fuzz daemon_bridge_workitem_fuzz"
)

cmake --preset fuzz -DVEK_WERROR=ON >/dev/null
cmake --build --preset fuzz

# The targets run side by side, one per processor (each is single-threaded), each for the
# whole bounded time; their outputs are printed in the order of the list.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
parallel=$(nproc)
pids=()
for entry in "${targets[@]}"; do
  read -r folder target <<<"$entry"
  mkdir -p "$scratch/$target"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  ( "build/fuzz/$folder/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "$scratch/$target" "$folder/corpus" > "$scratch/$target.log" 2>&1 ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  read -r folder target <<<"${targets[$i]}"
  wait "${pids[$i]}" || status=1
  echo "=== fuzz: $target for ${seconds}s"
  tail -n 12 "$scratch/$target.log"
done
exit $status
