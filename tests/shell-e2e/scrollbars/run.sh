#!/usr/bin/env bash
# The page's scroll bars in the real shell: thin, their thumb the palette's
# --border-strong (#3A4557 on the dark palette), not the web view's default
# bars. The real build/bin/tolvane (TVN_BIN) under the current display and
# session bus, against the real stand-in server with its test controls on.
# The sign-in screen is made to overflow its window: a failed start shows its
# explanation, the fonts are three times as large (GDK_DPI_SCALE) and the
# window is as small as it goes. Observed through a screenshot of the
# window's right edge (a copy in $TVN_E2E_SHOT_DIR when set).
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display

start_test_server
curl -sf --max-time 10 -X POST -H 'content-type: application/json' \
  --data '{"op":"authStart","status":404,"code":"not_found","times":5}' "$base/__test/fail" >/dev/null

main_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" --name '^Tolvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ((WIDTH >= 300 && HEIGHT >= 300)) && { echo "$id"; return 0; }
  done
  return 1
}

mapped_or_gone() { main_window "$shell" >/dev/null || ! kill -0 "$shell" 2>/dev/null; }
wid=
for try in 1 2 3; do
  GDK_DPI_SCALE=3 TVN_DESKTOP_SERVER=$base "$bin" >"$work/shell.out" 2>"$work/shell.err" &
  shell=$!
  pids+=($shell)
  # A busy machine may take a while to map the window at three times the scale.
  wait_for 600 mapped_or_gone
  wid=$(main_window "$shell")
  [[ -n $wid ]] && break
  # An X server too busy to take a client refuses it: the shell says so and ends. Launch it again.
  kill -0 "$shell" 2>/dev/null || ! grep -q "cannot open the display" "$work/shell.err" && break
  echo "the shell could not open the display (launch $try): launching it again"
done
check "the main window is on the display" test -n "$wid"
if [[ -z $wid ]]; then tail -20 "$work/shell.err"; exit 1; fi
sleep 3
xdotool windowsize "$wid" 420 300
# "Continue with Google" fails to start and shows the explanation.
press_sign_in

# Pixels of the thumb colour in the window's rightmost 10 columns.
thumb_pixels() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  shot edge
  convert "$work/edge.png" -crop "10x$HEIGHT+$((X + WIDTH - 10))+$Y" -depth 8 txt:- 2>/dev/null | grep -c '#3A4557'
}
tinted() { (($(thumb_pixels) >= 40)); }
check "the page's vertical scroll bar is thin with a --border-strong thumb" wait_for 100 tinted
[[ -n ${TVN_E2E_SHOT_DIR:-} ]] && cp "$work/edge.png" "$TVN_E2E_SHOT_DIR/shell-scrollbars.png"

if ((failures)); then
  echo "--- shell output"; tail -20 "$work/shell.err"
  echo "$failures scroll-bar check(s) failed"
  exit 1
fi
echo "all scroll-bar shell checks passed"
