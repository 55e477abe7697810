#!/usr/bin/env bash
# Runs the built program under an X server of its own and drives it with
# xdotool as a user would: opens a card image through the open dialog, plays,
# drags the position slider, shows the main camera alone and closes the window.
# Checks, from the program's debug output and screenshots, that the position
# moved, the window stayed where it was, the panel took the whole view and no
# window of the program stands outside the main window.
#
# Usage: drive_main_window.sh PROGRAM CARD_IMAGE_MAKER
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail

program=$1
maker=$2
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d /tmp/tbk-drive-XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
  if [[ -n $program_pid ]] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [[ ${KEEP_WORK:-0} == 1 ]]; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  echo "--- last debug lines"
  tail -n 20 "$work/debug.txt" 2>/dev/null || true
  exit 1
}

# Polls a condition (a shell command) for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= end)); then
      return 1
    fi
    sleep 0.2
  done
}

# The program keeps its settings file beside itself: a copy of its own.
cp "$program" "$work/tbkviewer"
"$maker" "$work/card.img"

# A free display of our own: the server picks the number and tells it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -br -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

# Under the sanitizers: Qt WebEngine's own objects trip the new/delete size check
# when the program ends, and the X platform's libraries are unloaded before the
# leak check, which then cannot name what they kept; the tests in process check leaks.
mkdir -p "$work/home" "$work/config" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
(
  cd "$work"
  HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime \
    QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy TBK_DEBUG=1 \
    ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 \
    exec ./tbkviewer >"$work/out.txt" 2>"$work/debug.txt"
) &
program_pid=$!

# The first window whose name matches, and whether there is one (the pattern a regular expression).
named() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
shown() { [[ -n $(named "$1") ]]; }
gone() { [[ -z $(named "$1") ]]; }
window_id() { named '^TBKViewer'; }
wait_for 60 shown '^TBKViewer' || fail "the main window did not appear"
main=$(window_id)

# A layout line of the debug output: "KVPLAYDlgUI control ID x=.. y=.. width=.. height=..".
control() {
  local line
  line=$(grep "KVPLAYDlgUI control $1 " "$work/debug.txt" | tail -n 1)
  [[ -n $line ]] || fail "no place of control $1 in the debug output"
  # x y width height
  sed -E 's/.* x=(-?[0-9]+) y=(-?[0-9]+) width=([0-9]+) height=([0-9]+).*/\1 \2 \3 \4/' <<<"$line"
}
click_control() {
  local x y w h
  read -r x y w h < <(control "$1")
  xdotool mousemove --window "$main" $((x + w / 2)) $((y + h / 2)) click 1
}
# A window's left, top, width and height on the screen.
geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Start-up lays the window out several times: it is done when the debug output rests.
settled() {
  local before
  before=$(wc -c <"$work/debug.txt")
  sleep 1.5
  [[ $(wc -c <"$work/debug.txt") == "$before" ]] && grep -q "KVPLAYDlgUI control 1088 " "$work/debug.txt"
}
wait_for 60 settled || fail "the window was not laid out"
read -r left top width height < <(geometry "$main")

# Open: the open dialog, its card image button, the file dialog, then the dialog's Open.
click_control 32786
wait_for 20 shown '^Open$' || fail "the open dialog did not appear"
dialog=$(named '^Open$')
read -r _ _ dialog_width dialog_height < <(geometry "$dialog")
xdotool mousemove --window "$dialog" $((dialog_width - 60)) 21 click 1
wait_for 20 shown '^Card image file' || fail "the card image file dialog did not appear"
files=$(named '^Card image file')
sleep 0.5
xdotool type --window "$files" --delay 20 "$work/card.img"
xdotool key --window "$files" Return
wait_for 20 gone '^Card image file' || fail "the file dialog stayed"
# The dialog's Open button, at its lower right corner.
xdotool mousemove --window "$dialog" $((dialog_width - 53)) $((dialog_height - 23)) click 1
wait_for 30 grep -q "COpenFile list index 0" "$work/debug.txt" || fail "the card's first recording did not open"
sleep 1

# Play, then drag the slider's thumb from a fifth to three fifths of its length.
click_control 1002
sleep 1.5
read -r sx sy sw sh < <(control 1088)
xdotool mousemove --window "$main" $((sx + sw / 5)) $((sy + sh / 2)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "$main" $((sx + sw / 5 + step * sw / 20)) $((sy + sh / 2))
  sleep 0.05
done
xdotool mouseup 1
wait_for 10 grep -q "CKVPLAYDlg::OnSliderMoved position" "$work/debug.txt" || fail "the slider reported no move"
read -r moved last < <(grep "CKVPLAYDlg::OnSliderMoved position" "$work/debug.txt" | tail -n 1 |
  sed -E 's/.*position ([0-9]+) of ([0-9]+).*/\1 \2/')
((last > 0 && moved * 100 >= last * 50 && moved * 100 <= last * 70)) ||
  fail "the slider's position is $moved of $last, not near three fifths"
read -r left2 top2 _ _ < <(geometry "$main")
[[ "$left2 $top2" == "$left $top" ]] || fail "the window moved from $left,$top to $left2,$top2"

# The main camera alone takes the whole view.
click_control 1117
wait_for 10 grep -q "CKVPLAYDlg::ApplyDisplayMode mode 1 " "$work/debug.txt" || fail "no main camera view"
panel=$(grep "CKVPLAYDlg::ApplyDisplayMode mode 1 " "$work/debug.txt" | tail -n 1 | sed -E 's/.*panel ([0-9]+x[0-9]+).*/\1/')
[[ $panel == 852x320 ]] || fail "the main camera's panel is $panel, not 852x320"

# The picture: nothing of the program outside the main window (the screen
# around it stays black), and the video shows a picture.
xdotool mousemove --window "$main" $((width / 2)) 10
sleep 1.5
import -window root "$work/screen.png"
outside=$(convert "$work/screen.png" -fill black \
  -draw "rectangle $left,$top $((left + width - 1)),$((top + height - 1))" -format '%[fx:maxima]' info:)
[[ $outside == 0 ]] || fail "something is drawn outside the main window (brightest $outside)"
read -r px py pw ph < <(control 1079)
lit=$(convert "$work/screen.png" -crop "${pw}x${ph}+$((left + px))+$((top + py))" +repage -colorspace Gray \
  -threshold 40% -format '%[fx:mean]' info:)
awk -v lit="$lit" 'BEGIN { exit !(lit > 0.2) }' || fail "the video panel shows no picture (lit $lit)"
if [[ -n ${TBK_SCREENSHOT_DIR:-} ]]; then
  mkdir -p "$TBK_SCREENSHOT_DIR"
  cp "$work/screen.png" "$TBK_SCREENSHOT_DIR/driven-main-camera.png"
fi

# Escape ends the program, which must leave cleanly.
xdotool key --window "$main" Escape
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 30 ended || fail "the program did not end on Escape"
status=0
wait "$program_pid" || status=$?
program_pid=
((status == 0)) || fail "the program ended with status $status"
echo "driven: position $moved of $last, window at $left,$top, panel $panel"
