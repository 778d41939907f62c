#!/usr/bin/env bash
# Fixture step of the live block tests: five 6-s transport-stream segments
# (H.264 + AAC, small picture) cut from one ffmpeg run, checked with
# ffprobe. Made once per build tree; later runs find them in place.
set -euo pipefail
out="$1"
if [ -f "$out/ok" ]; then
  exit 0
fi
mkdir -p "$out"
tmp="$(mktemp -d "$out/tmp.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -v error -y \
  -f lavfi -i testsrc2=size=160x120:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=22050 \
  -t 30 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -threads 1 \
  -force_key_frames 'expr:gte(t,n_forced*6)' \
  -c:a aac -b:a 32k -ac 1 \
  -f segment -segment_time 6 -segment_format mpegts -segment_start_number 1 \
  "$tmp/seg%d.ts"
for i in 1 2 3 4 5; do
  f="$tmp/seg$i.ts"
  d="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")"
  codecs="$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$f" | grep . | sort -u | tr '\n' ' ')"
  if ! awk -v d="$d" 'BEGIN { exit !(d >= 5.5 && d <= 6.5) }'; then
    echo "segment $i lasts $d s, not 6" >&2
    exit 1
  fi
  if [ "$codecs" != "aac h264 " ]; then
    echo "segment $i has streams '$codecs'" >&2
    exit 1
  fi
done
mv "$tmp"/seg*.ts "$out"/
touch "$out/ok"
