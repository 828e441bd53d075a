#!/usr/bin/env bash
# The layout sweep in the real shell: WebKitGTK lays out flex boxes and
# scroll bars its own way, so the chat, the mission board and the settings
# modal are looked at again in the shell's web view, at the window's
# smallest size (380x560), an ordinary one (800x600) and its first size
# (1200x800), with 80-character names. A shell of its own (build/layout, made by build.sh)
# embeds a copy of web/dist that also loads probe.ts, which shows each view
# on F9 and runs the browser tests' layout checks on F10; its findings come
# through the page's console in the shell's output. Screenshots of every
# view and size are kept in $TVN_E2E_SHOT_DIR when set.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
need_server_and_display
use_test_browser
request_bodies=1
finish() { finish_checks "layout shell"; }

source "$here/names.sh"

# The probe's client and the shell that embeds it.
"$here/build.sh" || exit 1
bin=$root/build/layout/bin/tolvane

start_test_server
post() { curl -sf --max-time 10 -X POST -H 'content-type: application/json' "${@:3}" --data "$2" "$base$1"; }
json() { python3 -c "import json,sys; d=json.loads(sys.argv[1]); print($2)" "$3"; }
seed=$(python3 -c 'import json,sys; b,c,k=sys.argv[1:]; print(json.dumps({"bots":[{"name":b,"title":"Principal research assistant for everything that comes up","section":k,"computer":"vm"},{"name":b[:76]+" two","section":k}],"channels":[{"name":c,"section":k}]}))' "$bot" "$channel" "$kesta")
seeded=$(post /__test/seed "$seed")
first=$(json "$seeded" 'd["bots"][0]["id"]' "$seeded")
second=$(json "$seeded" 'd["bots"][1]["id"]' "$seeded")
jar=$work/jar
curl -sf --max-time 10 -c "$jar" -X POST "$base/__test/sign-in" >/dev/null
body=$(python3 -c 'import json,sys; n,a,b=sys.argv[1:]; print(json.dumps({"name":n,"description":"","goal":"Ship it","folder":"/tmp/a-rather-long-folder-name/with/several/levels/below/it","bots":[a,b],"commanderModel":{"engineId":"echo","model":"echo-1"},"timezone":"UTC","autoContinue":True,"evalSchedule":None,"maxRunsPerDay":12}))' "$mission" "$first" "$second")
made=$(post /api/missions "$body" -b "$jar")
mission_id=$(json "$made" 'd["mission"]["id"]' "$made")
task=$(python3 -c 'import json; print(json.dumps({"title":"Write the migration guide for existing customers, with every step spelled out","description":"","status":"todo","assigneeId":None}))')
post "/api/missions/$mission_id/tasks" "$task" -b "$jar" >/dev/null
check "the data is seeded" test -n "$mission_id"

TVN_DESKTOP_SERVER=$base "$bin" >"$work/shell.out" 2>"$work/shell.err" &
shell=$!
pids+=($shell)
sign_in_window

lines() { cat "$work/shell.out" "$work/shell.err" | grep -c -F "@@layout $1"; }
reached() { (($(lines "$1") >= $2)); }
press() { xdotool windowfocus --sync "$wid" 2>/dev/null; xdotool key --clearmodifiers "$1"; }

step=0 round=0
for size in 380x560 800x600 1200x800; do
  round=$((round + 1))
  xdotool windowsize "$wid" "${size%x*}" "${size#*x}"
  # The page lays out anew at the new size: its width is what the probe reports.
  page_sized() { cat "$work/shell.out" "$work/shell.err" | grep -o '@@layout size [0-9x]*' | tail -1 | grep -q -x "@@layout size $size"; }
  sleep 0.5
  press F8
  check "the page takes the size $size" wait_for 100 page_sized
  for view in chat board settings; do
    step=$((step + 1))
    press F9
    check "$view at $size is shown" wait_for 150 reached "shown $view" "$round"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/$view-$size.png" 2>/dev/null
    keep "$view-$size" "shell-layout-$view-$size.png"
    press F10
    wait_for 100 reached "faults" "$step"
    faults=$(cat "$work/shell.out" "$work/shell.err" | grep -o '@@layout faults .*' | sed -n "${step}p")
    check "$view at $size is whole: ${faults#@@layout faults }" test "${faults#@@layout faults }" == "[]"
  done
done

finish
