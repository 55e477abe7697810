#!/usr/bin/env bash
# Measures the program beside the standard tools on the same synthetic data and
# prints each figure as a ratio against its peer from the same run:
#   1. decode + caption + scale + present (fps per channel) against ffmpeg's decode,
#   2. the container reader (MB/s) against ffprobe -count_packets and ffmpeg -c copy,
#   3. export by group of 10, 60 and 300 s (seconds of footage a second) against ffmpeg
#      re-encoding / copying, both on the same 2 and 8 cores,
#   4. opening and listing a 256-clip card (ms) against mdir; a seek to a group by the
#      play manager and a seek of one clip to its first presented frame (ms), the
#      latter against ffmpeg -ss,
#   5. peak memory of a two-channel playback of a minute by the play manager (and of
#      both minutes decoded through the video outputs) against ffmpeg decoding both, with the
#      small fixture pictures and with pictures of the size recorders write (about 25 KB),
#   6. playback pacing of two 1280x720 channels on the real clock at X1 (with sound) and X5,
#      against the goals,
#   7. the same X1 playback through the real main window, its video panels painting, beside 6.
#   8. CPU of a minute of two-channel playback at X1 (full-size and 640x360 views) against
#      ffmpeg -re decoding both streams to RGB32, and CPU and wake-ups with a source open
#      while paused or stopped.
#   9. the program itself on an X server of its own (Xvfb), driven by xdotool, beside two mpv
#      --vo=x11 processes in windows of its panels' size: CPU a second of footage, peak memory,
#      wake-ups while paused with the map hidden and shown, start to the window and to the
#      first picture; and the pacing of 7 through a window on that X server.
# Peers do the same work as ours (decoding to RGB32 where ours converts, one thread on both
# sides or threads on both); a peer's process start is shown and taken off where it counts.
# A measurement, not a test: nothing passes or fails. Not for CI.
# Usage: bench/run_benchmarks.sh [build dir, default build-bench]
#   TBK_BENCH_DATA_DIR=dir keeps the synthetic inputs there between runs.
#   TBK_BENCH_DISPLAY=:N is the display number of section 9's X server (default :95).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
for tool in ffmpeg ffprobe mdir python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done

# A Release tree without sanitizers.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBK_SANITIZE=OFF -DTBK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel 8 --target tbk_videooutput_bench tbk_containerreader_bench \
  tbk_cardwindow_bench tbk_groupexport_bench tbk_playmanager_bench tbk_playbackpacing_bench \
  tbk_windowplayback_bench tbk_playbackcpu_bench >/dev/null

out="$(mktemp -d)"
if [ -n "${TBK_BENCH_DATA_DIR:-}" ]; then
  data="$TBK_BENCH_DATA_DIR"
  mkdir -p "$data"
  trap 'rm -rf "$out"' EXIT
else
  data="$(mktemp -d)"
  trap 'rm -rf "$out" "$data"' EXIT
fi
export TBK_BENCH_DATA_DIR="$data" QT_QPA_PLATFORM=offscreen

# run NAME FILTER [REPETITIONS]: runs bench program tbk_NAME_bench (3 repetitions unless told) into $out/NAME.json.
run() {
  "$build/bench/tbk_$1_bench" --benchmark_filter="$2" --benchmark_repetitions="${3:-3}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$out/$1.json" 2>"$out/$1.err" ||
    { cat "$out/$1.err" >&2; exit 1; }
}
# value NAME BENCHMARK KEY [AGGREGATE]: one field of one benchmark of run NAME (the median of its
# repetitions unless another aggregate is named).
value() {
  python3 - "$out/$1.json" "$2" "$3" "${4:-median}" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_name") == sys.argv[2] and b.get("aggregate_name", sys.argv[4]) == sys.argv[4]:
        print(b[sys.argv[3]])
        break
else:
    sys.exit("no " + sys.argv[2])
PY
}
# best NAMES BENCHMARK KEY: the highest KEY among the repetitions of one benchmark in the runs whose
# names match the pattern NAMES (runs made without --benchmark_report_aggregates_only).
best() {
  python3 - "$out" "$1" "$2" "$3" <<'PY'
import glob, json, os, sys
runs = [b[sys.argv[4]] for f in glob.glob(os.path.join(sys.argv[1], sys.argv[2] + ".json"))
        for b in json.load(open(f))["benchmarks"]
        if b.get("run_name") == sys.argv[3] and b.get("run_type") == "iteration"]
if not runs:
    sys.exit("no " + sys.argv[2])
print(max(runs))
PY
}
# once COMMAND...: wall time of one run.
once() {
  local start end
  start="$(date +%s.%N)"
  "$@" >/dev/null 2>&1
  end="$(date +%s.%N)"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
# least A B: the smaller of two times, an empty A counting as none yet.
least() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", (a == "" || b < a) ? b : a }'; }
# seconds COMMAND...: best wall time of five runs.
seconds() {
  local best=""
  for _ in 1 2 3 4 5; do
    best="$(least "$best" "$(once "$@")")"
  done
  echo "$best"
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", ($1) }"; }
# median VALUES...: the middle value, to two places.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }
# spread VALUES...: the lowest and the highest, as "low to high".
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f to %.2f", low, high }'; }

clip=("$data/minute-1280x720.avi" "$data/minute-640x480.avi")
size=(1280x720 640x480)
frames=1800

echo "Making the synthetic inputs in $data (two channel minutes, groups of both with small and with recorder-sized"
echo "pictures, field card clips, a 256-clip card image)..."
run containerreader 'BM_ReadRecordingFile'
run cardwindow 'BM_OpenCardAndList'
run videooutput 'BM_VideoOutput|BM_SeekToFirstFrame' 5
run playmanager 'BM_SeekToGroup|BM_CardPlayList'
# One run each: they take a minute of real time.
run playbackcpu 'BM_PlaybackCpu|BM_SourceOpenIdle' 1
card="$data/card-256-clips.img"

echo
echo "== 1. decode + caption + scale + present, frames a second =="
echo "   ours: tbk_videooutput_bench --benchmark_filter=BM_VideoOutput (frames from memory; speed 2 burns in the \"X2\" caption;"
echo "         best of 5 repetitions)"
echo "   peer: ffmpeg -benchmark -filter_threads 1 -threads 1 -i CLIP -an -pix_fmt bgra -f null - (decode + RGB32 as ours,"
echo "         one thread for the decoder and the conversion; best of 5; wall = rtime, CPU = utime + stime; the start of"
echo "         ffmpeg, the same with -frames:v 1, is taken off)"
echo "   The machine may be shared: both sides are the best of their runs, and the CPU figures are the steadier ones."
for channel in 0 1; do
  # peer_bench ARGS...: "wall cpu" of ffmpeg -benchmark, best of 5.
  peer_bench() {
    for _ in 1 2 3 4 5; do ffmpeg -hide_banner -nostats -benchmark -filter_threads 1 -threads 1 -i "${clip[$channel]}" \
      -an -pix_fmt bgra "$@" -f null - 2>&1 | grep 'bench: utime'; done |
      sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\3 \1 \2/p' |
      awk '{ t = $2 + $3; if (NR == 1 || $1 < w) w = $1; if (NR == 1 || t < c) c = t } END { print w, c }'
  }
  full="$(peer_bench)"
  start="$(peer_bench -frames:v 1)"
  wall="$(awk '{ print $1 }' <<<"$full")"
  cpu="$(awk '{ print $2 }' <<<"$full")"
  wall="$(calc "$wall - $(awk '{ print $1 }' <<<"$start")" 6)"
  cpu="$(calc "$cpu - $(awk '{ print $2 }' <<<"$start")" 6)"
  for speed in 2 1; do
    name="BM_VideoOutput/channel:$channel/speed:$speed/real_time"
    ours_wall="$(value videooutput "$name" real_time min)" # ms a frame
    ours_cpu="$(value videooutput "$name" cpu_time min)"
    printf '   channel %d %-8s speed %d: wall: ours %5.0f fps, ffmpeg %5.0f fps; time a frame ours/ffmpeg %s\n' \
      "$channel" "${size[$channel]}" "$speed" "$(calc "1000 / $ours_wall" 0)" "$(calc "$frames / $wall" 0)" \
      "$(calc "$ours_wall / ($wall * 1000 / $frames)")"
    printf '                               CPU:  ours %.3f ms, ffmpeg %.3f ms a frame; ours/ffmpeg %s (goal <= 1.3)\n' \
      "$ours_cpu" "$(calc "$cpu * 1000 / $frames" 3)" "$(calc "$ours_cpu / ($cpu * 1000 / $frames)")"
  done
done
echo "   ours: tbk_videooutput_bench --benchmark_filter=BM_VideoOutputSmallView (channel 0 at normal speed into a 640x360"
echo "         view, decoded at half size, beside the same frames into a view of the picture's size)"
small="$(value videooutput 'BM_VideoOutputSmallView/channel:0/real_time' cpu_time min)"
whole="$(value videooutput 'BM_VideoOutput/channel:0/speed:1/real_time' cpu_time min)"
printf '   channel 0 1280x720 into a 640x360 view: CPU ours %.3f ms a frame, into a 1280x720 view %.3f ms: %s (goal <= 0.6)\n' \
  "$small" "$whole" "$(calc "$small / $whole")"

echo
echo "== 2. container reader, MB/s of the file (page cache warm) =="
echo "   ours: tbk_containerreader_bench --benchmark_filter=BM_ReadRecordingFile (AVIDec, every video and sound chunk)"
echo "   peers: ffprobe -count_packets -show_entries stream=nb_read_packets CLIP; ffmpeg -i CLIP -map 0 -c copy -f null -"
echo "          (best of 5, wall). Most of a peer's time is its start and probe, shown as \"start\": ffprobe"
echo "          -show_entries format=duration CLIP, ffmpeg -i CLIP -map 0 -c copy -frames 1 -f null -"
for channel in 0 1; do
  bytes="$(stat -c %s "${clip[$channel]}")"
  mb="$(calc "$bytes / 1e6" 6)"
  ours="$(value containerreader "BM_ReadRecordingFile/channel:$channel/real_time" MBps)"
  probe="$(seconds ffprobe -v error -count_packets -show_entries stream=nb_read_packets "${clip[$channel]}")"
  probe0="$(seconds ffprobe -v error -show_entries format=duration "${clip[$channel]}")"
  copy="$(seconds ffmpeg -hide_banner -nostats -threads 1 -i "${clip[$channel]}" -map 0 -c copy -f null -)"
  copy0="$(seconds ffmpeg -hide_banner -nostats -threads 1 -i "${clip[$channel]}" -map 0 -c copy -frames 1 -f null -)"
  printf '   channel %d %-8s (%s MB): ours %5.0f MB/s; ffprobe %4.0f MB/s (%.0f ms, start %.0f ms); ffmpeg -c copy %4.0f MB/s (%.0f ms, start %.0f ms)\n' \
    "$channel" "${size[$channel]}" "$(calc "$mb" 1)" "$ours" "$(calc "$mb / $probe" 0)" "$(calc "$probe * 1000" 1)" \
    "$(calc "$probe0 * 1000" 1)" "$(calc "$mb / $copy" 0)" "$(calc "$copy * 1000" 1)" "$(calc "$copy0 * 1000" 1)"
  printf '      ours/ffprobe %s, ours/ffmpeg %s\n' "$(calc "$ours / ($mb / $probe)")" "$(calc "$ours / ($mb / $copy)")"
done

echo
echo "== 3. export by group of 720x240 field card clips of 10, 60 and 300 s, seconds of footage a second =="
echo "   ours: tbk_groupexport_bench (own:1 own container, frames copied; own:0 AVI, fields decoded, the time burnt in,"
echo "         doubled to 720x480 4:2:2 (bicubic), encoded at quantizer 3, whole pictures spread over one re-encoding"
echo "         worker for each core the process may use (sched_getaffinity), at most 8; the export's set-up and its"
echo "         threads' start included; ours and the peers take turns, seven rounds: speeds are each side's best round,"
echo "         ratios the median of the rounds' own ratios, with their range)"
echo "   peers: ffmpeg -threads N -filter_threads N -i CLIP -vf DRAWTEXT,scale=720:480 -pix_fmt yuvj422p -c:v mjpeg"
echo "          -q:v 3 -threads N -c:a pcm_s16le out.avi: the same export, a time caption of the size and place of"
echo "          ours drawn into the field (white with a black edge), the same doubling (bicubic) and 4:2:2 output at"
echo "          the same quantizer, the encoder frame-threaded, its pictures as large as ours; with less work: the"
echo "          same without the caption (smaller pictures), and without -vf and -pix_fmt; ffmpeg -i CLIP"
echo "          -c:v copy -c:a pcm_s16le out.avi for the copy (best of 7, wall; the clip as the card holds it)."
echo "          ffmpeg's start, the same with -frames:v 1, is taken off (for the copy, the copy's, unless the start is"
echo "          most of the run: then the whole run counts, marked \"whole\")"
echo "   Both sides run on the same N cores (taskset -c), for N = 2 and N = 8."
tmp="$out/export"
mkdir -p "$tmp"
# first_cpus N: the first N cores this process may use, as a taskset list; fails when there are fewer.
first_cpus() {
  python3 - "$1" <<'PY'
import os, sys
cpus = sorted(os.sched_getaffinity(0))
n = int(sys.argv[1])
if len(cpus) < n:
    sys.exit(1)
print(",".join(str(c) for c in cpus[:n]))
PY
}
for n in 2 8; do
  if ! cpus="$(first_cpus "$n")"; then
    echo "   N = $n: this process may use only $(nproc) cores; left out"
    continue
  fi
  pin=(taskset -c "$cpus")
  ff=("${pin[@]}" ffmpeg -y -hide_banner -nostats -threads "$n" -filter_threads "$n")
  caption="drawtext=text='2024/05/17  10\\:30\\:%{eif\\:mod(t\\,60)\\:d\\:2}':fontsize=20:fontcolor=white"
  caption+=":bordercolor=black:borderw=1:x=w-tw-56:y=h-th-4"
  printed=""
  for secs in 10 60 300; do
    field="$data/field-${secs}s-720x240-card.avi"
    started="$(seconds "${ff[@]}" -i "$field" -frames:v 1 -c:v mjpeg -q:v 3 -threads "$n" -c:a pcm_s16le "$tmp/s.avi")"
    copy_started="$(seconds "${ff[@]}" -i "$field" -frames:v 1 -c:v copy -c:a pcm_s16le "$tmp/s.avi")"
    # Ours and the peers take turns, seven rounds, so that a slow spell of a shared
    # machine falls on both sides. Each side's speed is its best round; each ratio
    # is the median of the rounds' own ratios, ours against the peer run beside it.
    # Ours and the captioned peer, the goal's pair, run next to each other, in
    # turns first, so that neither always follows the other's writing.
    reencode="" doubled="" captioned="" copied=""
    reencode_ratios=() doubled_ratios=() captioned_ratios=()
    # The same export as ours: a time caption burnt into the field before the doubling, white with a
    # black edge at the bottom right, its seconds changing as the clip plays.
    captioned_run=("${ff[@]}" -i "$field" -vf "$caption,scale=720:480" -pix_fmt yuvj422p -c:v mjpeg -q:v 3
      -threads "$n" -c:a pcm_s16le "$tmp/d.avi")
    for round in 1 2 3 4 5 6 7; do
      name="groupexport-$n-$secs-$round"
      if [ $((round % 2)) -eq 0 ]; then
        captioned_t="$(once "${captioned_run[@]}")"
      fi
      "${pin[@]}" "$build/bench/tbk_groupexport_bench" --benchmark_filter="BM_GroupExport/own:./seconds:$secs/" \
        --benchmark_format=json >"$out/$name.json" 2>"$out/$name.err" || { cat "$out/$name.err" >&2; exit 1; }
      ours_x="$(value "$name" "BM_GroupExport/own:0/seconds:$secs/real_time" footage_x)"
      if [ $((round % 2)) -eq 1 ]; then
        captioned_t="$(once "${captioned_run[@]}")"
      fi
      captioned="$(least "$captioned" "$captioned_t")"
      captioned_ratios+=("$(calc "$ours_x * ($captioned_t - $started) / $secs" 4)")
      t="$(once "${ff[@]}" -i "$field" -vf scale=720:480 -pix_fmt yuvj422p -c:v mjpeg -q:v 3 -threads "$n" \
        -c:a pcm_s16le "$tmp/b.avi")"
      doubled="$(least "$doubled" "$t")"
      doubled_ratios+=("$(calc "$ours_x * ($t - $started) / $secs" 4)")
      t="$(once "${ff[@]}" -i "$field" -c:v mjpeg -q:v 3 -threads "$n" -c:a pcm_s16le "$tmp/a.avi")"
      reencode="$(least "$reencode" "$t")"
      reencode_ratios+=("$(calc "$ours_x * ($t - $started) / $secs" 4)")
      copied="$(least "$copied" "$(once "${ff[@]}" -i "$field" -c:v copy -c:a pcm_s16le "$tmp/c.avi")")"
    done
    if [ -z "$printed" ]; then
      workers="$(value "groupexport-$n-$secs-1" "BM_GroupExport/own:0/seconds:$secs/real_time" workers)"
      printf '   N = %d cores (taskset -c %s): ours with %.0f re-encoding workers, ffmpeg -threads %d\n' "$n" \
        "$cpus" "$workers" "$n"
      printed=1
    fi
    reencode="$(calc "$reencode - $started" 6)"
    doubled="$(calc "$doubled - $started" 6)"
    captioned="$(calc "$captioned - $started" 6)"
    copy_note=""
    # A copy is so quick that the start can be most of it, and the noise of the
    # two runs more than the rest: then the whole run counts.
    if awk -v whole="$copied" -v start="$copy_started" 'BEGIN { exit !(whole - start > whole / 5) }'; then
      copied="$(calc "$copied - $copy_started" 6)"
    else
      copy_note=" (whole)"
    fi
    avi="$(best "groupexport-$n-$secs-*" "BM_GroupExport/own:0/seconds:$secs/real_time" footage_x)"
    own="$(best "groupexport-$n-$secs-*" "BM_GroupExport/own:1/seconds:$secs/real_time" footage_x)"
    avi_kb="$(value "groupexport-$n-$secs-1" "BM_GroupExport/own:0/seconds:$secs/real_time" output_kb_per_frame)"
    doubled_kb="$(calc "$(stat -c %s "$tmp/b.avi") / 1024 / ($secs * 30)" 1)"
    captioned_kb="$(calc "$(stat -c %s "$tmp/d.avi") / 1024 / ($secs * 30)" 1)"
    # The captioned peer does the work ours does (its pictures as large as ours):
    # the goal stands against it; the others do less and are shown beside it.
    printf '   %3d s, AVI (re-encoded): ours %6.1f s/s, ffmpeg doubled with a caption (drawtext) %6.1f s/s:\n' \
      "$secs" "$avi" "$(calc "$secs / $captioned" 1)"
    printf '          ours/ffmpeg captioned %s (goal >= 1.3; rounds %s); file %.1f KB a frame, ffmpeg captioned %.1f KB\n' \
      "$(median "${captioned_ratios[@]}")" "$(spread "${captioned_ratios[@]}")" "$avi_kb" "$captioned_kb"
    printf '          with less work: ffmpeg doubled without a caption %6.1f s/s (%.1f KB a frame): ours/ffmpeg %s;\n' \
      "$(calc "$secs / $doubled" 1)" "$doubled_kb" "$(median "${doubled_ratios[@]}")"
    printf '          ffmpeg neither doubled nor captioned %6.1f s/s: ours/ffmpeg %s\n' \
      "$(calc "$secs / $reencode" 1)" "$(median "${reencode_ratios[@]}")"
    printf '   %3d s, own container (copied): ours %6.0f s/s, ffmpeg -c:v copy %6.0f s/s%s: ours/ffmpeg %s\n' \
      "$secs" "$own" "$(calc "$secs / $copied" 0)" "$copy_note" "$(calc "$own / ($secs / $copied)")"
  done
done

echo
echo "== 4. card and seek, milliseconds =="
echo "   ours: tbk_cardwindow_bench --benchmark_filter=BM_OpenCardAndList (QDiskSystem::Init + the entries, 256 clips)"
echo "   peer: mdir -i CARD@@0x20000000 :: (the same clips' FAT32 directory, best of 5, wall)"
list="$(value cardwindow 'BM_OpenCardAndList/iterations:200/real_time' real_time)"
mdir_s="$(MTOOLS_SKIP_CHECK=1 seconds mdir -i "$card@@$((0x20000000))" ::)"
printf '   open + list 256 clips: ours %.3f ms, mdir %.3f ms: ours/mdir %s (goal < 50 ms)\n' \
  "$list" "$(calc "$mdir_s * 1000" 3)" "$(calc "$list / ($mdir_s * 1000)")"
echo "   ours: tbk_playmanager_bench --benchmark_filter=BM_CardPlayList (QDiskSystem::Init, then the play list's card"
echo "         entries by PlayCtrlManager::CheckKVFileEntry + Open, every clip's header read; cards of 64, 128 and 256 clips)"
for clips in 64 128 256; do
  entries="$(value playmanager "BM_CardPlayList/clips:$clips/iterations:20/real_time" real_time)"
  printf '   open + play list of %3d clips: ours %.2f ms, %.3f ms a clip\n' "$clips" "$entries" "$(calc "$entries / $clips" 3)"
done
printf '   open + play list of 256 clips against mdir listing them: %s (goal: linear in the clips; 256 clips < 10 ms)\n' \
  "$(calc "$entries / ($mdir_s * 1000)")"
group="$(value playmanager 'BM_SeekToGroup/recorder:0/iterations:40/manual_time' real_time)"
group25="$(value playmanager 'BM_SeekToGroup/recorder:1/iterations:40/manual_time' real_time)"
echo "   ours: tbk_playmanager_bench --benchmark_filter=BM_SeekToGroup (PlayCtrlManager::SeekList to the other of two groups"
echo "         of both channels' minute, until both views have shown a picture)"
printf '   seek to a group, both channels: ours %.2f ms, with recorder-sized pictures %.2f ms (goal < 100 ms)\n' "$group" \
  "$group25"
echo "   ours: tbk_videooutput_bench --benchmark_filter=BM_SeekToFirstFrame (open clip, AVIDec seek to a frame, decode + present it)"
echo "   peer: ffmpeg -threads 1 -noaccurate_seek -ss 30 -i CLIP -frames:v 1 -an -f null - (best of 5, wall, with process start;"
echo "         ffmpeg's default accurate seek takes about as long as decoding up to the target on these clips)"
for channel in 0 1; do
  seek="$(value videooutput "BM_SeekToFirstFrame/channel:$channel/real_time" real_time)"
  peer="$(seconds ffmpeg -hide_banner -nostats -threads 1 -noaccurate_seek -ss 30 -i "${clip[$channel]}" -frames:v 1 -an -f null -)"
  printf '   seek, channel %d %-8s: ours %.2f ms, ffmpeg %.2f ms: ours/ffmpeg %s (goal < 100 ms)\n' \
    "$channel" "${size[$channel]}" "$seek" "$(calc "$peer * 1000")" "$(calc "$seek / ($peer * 1000)")"
done

echo
echo "== 5. peak memory of a two-channel playback of one minute =="
echo "   ours: /usr/bin/time -v tbk_playmanager_bench --benchmark_filter=BM_PlayGroupMinute (the play manager plays a group"
echo "         of both channels' minute through the video outputs, no sound device, play clock 4x real time)"
echo "   also: /usr/bin/time -v tbk_videooutput_bench --benchmark_filter=BM_TwoChannelMinute (both minutes decoded"
echo "         through the video outputs, no player)"
echo "   peer: /usr/bin/time -v ffmpeg -threads 1 -i CLIP0 -i CLIP1 -map 0:v -map 1:v -f null -"
maxrss() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
/usr/bin/time -v "$build/bench/tbk_playmanager_bench" --benchmark_filter=BM_PlayGroupMinute/recorder:0 \
  --benchmark_format=json >"$out/play.json" 2>"$out/play.err"
/usr/bin/time -v "$build/bench/tbk_playmanager_bench" --benchmark_filter=BM_PlayGroupMinute/recorder:1 \
  --benchmark_format=json >"$out/play25.json" 2>"$out/play25.err"
recorder=("$data/play-groups-recorder/g0-ch0.avi" "$data/play-groups-recorder/g0-ch1.avi")
/usr/bin/time -v ffmpeg -hide_banner -nostats -threads 1 -i "${recorder[0]}" -threads 1 -i "${recorder[1]}" \
  -map 0:v -map 1:v -f null - >/dev/null 2>"$out/ffmem25.err"
/usr/bin/time -v "$build/bench/tbk_videooutput_bench" --benchmark_filter=BM_TwoChannelMinute \
  --benchmark_format=json >"$out/memory.json" 2>"$out/memory.err"
/usr/bin/time -v ffmpeg -hide_banner -nostats -threads 1 -i "${clip[0]}" -i "${clip[1]}" -map 0:v -map 1:v -f null - \
  >/dev/null 2>"$out/ffmem.err"
play_kb="$(maxrss "$out/play.err")"
decode_kb="$(maxrss "$out/memory.err")"
peer_kb="$(maxrss "$out/ffmem.err")"
shown="$(python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["benchmarks"][0]; print("%d/%d" % (b["shown_ch0"], b["shown_ch1"]))' "$out/play.json")"
printf '   playback: ours %.1f MB (%s pictures shown), ffmpeg %.1f MB: ours/ffmpeg %s\n' "$(calc "$play_kb / 1024" 1)" \
  "$shown" "$(calc "$peer_kb / 1024" 1)" "$(calc "$play_kb / $peer_kb")"
printf '   decoding through the outputs: ours %.1f MB: ours/ffmpeg %s\n' "$(calc "$decode_kb / 1024" 1)" \
  "$(calc "$decode_kb / $peer_kb")"
play25_kb="$(maxrss "$out/play25.err")"
peer25_kb="$(maxrss "$out/ffmem25.err")"
frame_kb="$(calc "$(stat -c %s "${recorder[0]}") / 1800 / 1024" 1)"
printf '   playback, recorder-sized pictures (%s KB a 1280x720 frame): ours %.1f MB, ffmpeg %.1f MB: ours/ffmpeg %s (goal <= 1.2)\n' \
  "$frame_kb" "$(calc "$play25_kb / 1024" 1)" "$(calc "$peer25_kb / 1024" 1)" "$(calc "$play25_kb / $peer25_kb")"

echo
echo "== 6. playback pacing at X1 and X5, two 1280x720 channels on the real clock =="
echo "   ours: SDL_AUDIODRIVER=dummy tbk_playbackpacing_bench (the play manager plays a group of both channels' 1280x720"
echo "         minute; X1: 20 s of play, the master's sound on SDL's dummy device, which takes it in real time;"
echo "         X5: 10 s of wall time, the clock sampled every 2 ms; each figure: median of 3 runs [lowest..highest])"
echo "   lateness = play clock right after a picture is shown - the frame's time on the clock (negative: early);"
echo "   the first picture, which waits for the start, is left out"
SDL_AUDIODRIVER=dummy "$build/bench/tbk_playbackpacing_bench" --benchmark_repetitions=3 --benchmark_format=json \
  >"$out/pacing.json" 2>"$out/pacing.err" || { cat "$out/pacing.err" >&2; exit 1; }
# counter FILE BENCHMARK KEY: "median [lowest..highest]" of a counter over the runs in FILE.
counter() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, statistics, sys
runs = [b[sys.argv[3]] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type") == "iteration" and b["name"].startswith(sys.argv[2] + "/")]
if not runs:
    sys.exit("no " + sys.argv[2])
f = lambda v: "%.0f" % v if abs(v) >= 100 or v == int(v) else "%.1f" % v
print("%s [%s..%s]" % (f(statistics.median(runs)), f(min(runs)), f(max(runs))))
PY
}
# pacing BENCHMARK KEY: a counter of the engine-only pacing runs.
pacing() { counter "$out/pacing.json" "$1" "$2"; }
x1=BM_PacingNormalSpeed
x5=BM_PacingFastestSpeed
printf '   X1 sound played on the device in runs: %s (1 = sound, 0 = paced by the clock alone)\n' "$(pacing $x1 sound)"
for channel in 0 1; do
  printf '   X1 channel %d lateness: max %s ms, 99th percentile %s ms (goal <= 33.3 ms, one frame period)\n' \
    "$channel" "$(pacing $x1 late_max_ms_ch$channel)" "$(pacing $x1 late_p99_ms_ch$channel)"
  printf '   X1 channel %d frames presented %s of due %s, dropped %s (goal: all due presented, none dropped)\n' \
    "$channel" "$(pacing $x1 presented_ch$channel)" "$(pacing $x1 due_ch$channel)" "$(pacing $x1 dropped_ch$channel)"
done
printf '   X1 channels apart at most %s ms = %s frames (goal <= one frame period; whole-ms frame times are 33 or 34 ms apart)\n' \
  "$(pacing $x1 channel_gap_max_ms)" "$(pacing $x1 channel_gap_max_frames)"
printf '   X1 play clock %s ms a wall second (follows the sound device)\n' "$(pacing $x1 clock_ms_per_s)"
printf '   X5 play clock %s ms a wall second (goal about 5000), longest stall %s ms (goal: never stalls; sampled every 2 ms)\n' \
  "$(pacing $x5 clock_ms_per_s)" "$(pacing $x5 clock_stall_max_ms)"
for channel in 0 1; do
  printf '   X5 channel %d presents %s frames a wall second, %s frames passed over (goal >= 10 a second)\n' \
    "$channel" "$(pacing $x5 fps_ch$channel)" "$(pacing $x5 dropped_ch$channel)"
done

echo
echo "== 7. X1 playback of two 1280x720 channels through the real main window, beside the engine-only figures of 6 =="
echo "   ours: SDL_AUDIODRIVER=dummy tbk_windowplayback_bench (the window opens the same group and plays it 20 s; the"
echo "         engine presents into the window's two video panels, which paint on the GUI thread; /0: the panels"
echo "         where the window places them, /1: each panel 1280x720 as the engine-only views; median of 3 runs)"
SDL_AUDIODRIVER=dummy "$build/bench/tbk_windowplayback_bench" --benchmark_repetitions=3 --benchmark_format=json \
  >"$out/window.json" 2>"$out/window.err" || { cat "$out/window.err" >&2; exit 1; }
for arg in 0 1; do
  w="BM_WindowPacingNormalSpeed/$arg"
  for channel in 0 1; do
    printf '   /%s channel %d lateness: max %s ms, p99 %s ms; presented %s of due %s (engine only: max %s ms; goal <= 33.3 ms)\n' \
      "$arg" "$channel" "$(counter "$out/window.json" "$w" late_max_ms_ch$channel)" \
      "$(counter "$out/window.json" "$w" late_p99_ms_ch$channel)" "$(counter "$out/window.json" "$w" presented_ch$channel)" \
      "$(counter "$out/window.json" "$w" due_ch$channel)" "$(pacing $x1 late_max_ms_ch$channel)"
    printf '   /%s channel %d panel paints %s a second\n' "$arg" "$channel" \
      "$(counter "$out/window.json" "$w" painted_per_s_ch$channel)"
  done
done

echo
echo "== 8. CPU of playback and of an idle source, two 1280x720 channels of recorder-sized pictures =="
echo "   ours: tbk_playbackcpu_bench (the play manager plays the group at X1 on the real clock, 50 s of its minute measured, into views of the"
echo "         picture's size and of 640x360, no sound device; BM_SourceOpenIdle: played, then paused or stopped, 5 s"
echo "         measured; wake-ups = voluntary context switches of all threads)"
echo "   peer: ffmpeg -threads 1 -re -i CLIP0 -threads 1 -re -i CLIP1 -filter_threads 1, each stream to -pix_fmt bgra"
echo "         (decode + RGB32 in real time, CPU = user + system of /usr/bin/time, its start taken off)"
cpuclip=("$data/cpu-group-recorder/g0-ch0.avi" "$data/cpu-group-recorder/g0-ch1.avi")
peer_cpu() {
  /usr/bin/time -f '%U %S' ffmpeg -hide_banner -nostats -filter_threads 1 -threads 1 -re -i "${cpuclip[0]}" \
    -threads 1 -re -i "${cpuclip[1]}" -map 0:v -pix_fmt bgra "$@" -f null - -map 1:v -pix_fmt bgra "$@" -f null - \
    2>&1 >/dev/null | tail -n 1 | awk '{ print $1 + $2 }'
}
peer_total="$(peer_cpu)"
peer_start="$(peer_cpu -frames:v 1)"
peer_ms="$(calc "($peer_total - $peer_start) * 1000 / 60" 1)"
full_ms="$(value playbackcpu 'BM_PlaybackCpu/small_view:0/seconds:50/iterations:1/real_time' cpu_ms_per_s mean)"
small_ms="$(value playbackcpu 'BM_PlaybackCpu/small_view:1/seconds:50/iterations:1/real_time' cpu_ms_per_s mean)"
printf '   X1, views of the picture size: ours %.1f ms CPU a second of footage, ffmpeg -re %.1f ms: ours/ffmpeg %s (goal <= 1.1)\n' \
  "$full_ms" "$peer_ms" "$(calc "$full_ms / $peer_ms")"
printf '   X1, 640x360 views: ours %.1f ms CPU a second: against the full-size views %s\n' "$small_ms" \
  "$(calc "$small_ms / $full_ms")"
for stopped in 0 1; do
  name="BM_SourceOpenIdle/stopped:$stopped/iterations:1/real_time"
  printf '   source open, %s: %.1f wake-ups a second (goal < 10), %.3f %% of a core (goal < 0.5)\n' \
    "$([ "$stopped" = 1 ] && echo stopped || echo paused)" "$(value playbackcpu "$name" wakeups_per_s mean)" \
    "$(value playbackcpu "$name" cpu_percent mean)"
done

echo
echo "== 9. the program's own window beside mpv, two 1280x720 channels of recorder-sized pictures (the files of 8) =="
echo "   ours: tbkviewer on its own Xvfb, started afresh for each figure, settings beside it; xdotool clicks the open"
echo "         button and the open dialog's folder choice, space plays and pauses; CPU = utime + stime of the process"
echo "         (/proc) while it plays at X1, sound on SDL's dummy device; wake-ups = voluntary context switches of all"
echo "         its threads while paused; moments from its TBK_DEBUG lines (window shown, source chosen, first picture)"
echo "   peer: two mpv --vo=x11 --hwdec=no --ao=null at the same time, each in a window of a panel's size, the same"
echo "         files; paused through their IPC; first frame: the moment mpv logs it; the pair, side by side with ours"
for tool in Xvfb xdotool mpv; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
cmake --build "$build" --parallel 6 --target tbkviewer >/dev/null
display="${TBK_BENCH_DISPLAY:-:95}"
python3 "$root/bench/window_beside_mpv.py" "$build/src/app/tbkviewer" "$data/cpu-group-recorder" --display "$display" \
  --runs 3 --seconds 40
echo "   ours: tbk_windowplayback_bench/0 as in 7, on that X server (QT_QPA_PLATFORM=xcb): the window's pacing"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$build/bench/tbk_windowplayback_bench" \
  --benchmark_filter='BM_WindowPacingNormalSpeed/0' --benchmark_repetitions=3 --benchmark_format=json \
  >"$out/window-x11.json" 2>"$out/window-x11.err" || { kill "$xvfb"; cat "$out/window-x11.err" >&2; exit 1; }
kill "$xvfb"
for channel in 0 1; do
  w=BM_WindowPacingNormalSpeed/0
  printf '   channel %d lateness: max %s ms, p99 %s ms (goal <= 33.3 ms); presented %s of due %s, dropped %s (goal 0)\n' \
    "$channel" "$(counter "$out/window-x11.json" "$w" late_max_ms_ch$channel)" \
    "$(counter "$out/window-x11.json" "$w" late_p99_ms_ch$channel)" \
    "$(counter "$out/window-x11.json" "$w" presented_ch$channel)" "$(counter "$out/window-x11.json" "$w" due_ch$channel)" \
    "$(counter "$out/window-x11.json" "$w" dropped_ch$channel)"
done
