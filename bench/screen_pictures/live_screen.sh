#!/usr/bin/env bash
# The live channel through the browser screen: the main job (scripts/run)
# on programs already built, on loopback aliases of its own; once the
# channel plays, rounds of qiro's CPU time with no page open and with
# headless Chromium showing the page, and the pictures a second the page
# shows (screen_browser.js watch). Prints medians, spread and the goals.
#   bench/screen_pictures/live_screen.sh [BUILD [ROUNDS [SECONDS]]]
# BUILD: an optimised tree (build/release); 5 rounds of 20 s each.
# QIRO_BENCH_NET=127.A.B moves the aliases (127.47.3 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/release}" && pwd)
rounds=${2:-5}
seconds=${3:-20}
net=${QIRO_BENCH_NET:-127.47.3}
screen=$net.9:8170
out=$(mktemp "${TMPDIR:-/tmp}/qiro-live-screen.XXXXXX")
QIRO_RUN_NET=$net QIRO_RUN_SCREEN=$screen scripts/run --build "$build" </dev/null >"$out" 2>&1 &
run=$!
stop_run() {
  kill -TERM "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  rm -f "$out"
}
trap stop_run EXIT
for _ in $(seq 3000); do
  grep -q 'the engine has the channel' "$out" && break
  if ! kill -0 "$run" 2>/dev/null; then cat "$out" >&2; exit 1; fi
  sleep 0.1
done
grep -q 'the engine has the channel' "$out" || { echo "live_screen: the channel did not start" >&2; exit 1; }
sleep 10 # the player has started and settled
qiro=$(pgrep -P "$run" -x qiro | head -1)
[ -n "$qiro" ] || { echo "live_screen: qiro is not running" >&2; exit 1; }
node bench/screen_pictures/screen_browser.js watch "http://$screen/" "$qiro" "$rounds" "$seconds"
