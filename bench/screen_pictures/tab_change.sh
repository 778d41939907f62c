#!/usr/bin/env bash
# A tab change through the browser screen: the simulator's JSON service and
# qiro with its screen (no channel is opened), on loopback aliases of
# their own; headless Chromium clicks the tab bar's buttons in turn and
# times each click to the first changed picture it shows
# (screen_browser.js tabs). Prints medians, spread and the goal.
#   bench/screen_pictures/tab_change.sh [BUILD [ROUNDS]]
# BUILD: an optimised tree (build/release); ROUNDS: clicks on each tab (5).
# QIRO_BENCH_NET=127.A.B moves the aliases (127.47.2 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/release}" && pwd)
rounds=${2:-5}
net=${QIRO_BENCH_NET:-127.47.2}
service=$net.20
device=$net.9
work=$(mktemp -d "${TMPDIR:-/tmp}/qiro-tabs.XXXXXX")
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
wait_line() {
  for _ in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "tab_change: no '$2' in $1" >&2
  return 1
}
sed -e "s#127\.0\.0\.1:8180#$service:8180#g" \
    -e "s#^\(home_host\|report_host\|geo_host\|samplerate_host\) = .*#\1 = $service#" \
    -e "s#^tracker_host = .*#tracker_host = $net.1#" qiro.settings >"$work/qiro.settings"
"$build/bin/qiro-sim" json --host "$service" --port 8180 </dev/null >"$work/json.log" 2>&1 &
pids+=($!)
wait_line "$work/json.log" 'listening on' 30
"$build/bin/qiro" --settings "$work/qiro.settings" --home "$work/home" --screens "$work/screens" \
  --wifi "$device" --returning-viewer --screen "$device:8170" --log "$work/qiro.log" \
  </dev/null >"$work/qiro.out" 2>&1 &
pids+=($!)
wait_line "$work/qiro.out" 'the launch ad has gone' 120
node bench/screen_pictures/screen_browser.js tabs "http://$device:8170/" "$rounds"
