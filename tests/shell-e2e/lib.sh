# The common ground of the shell's end-to-end scripts, sourced by each of
# them (after their `set -uo pipefail`):
#   root  the checkout (TOLVANE_ROOT, else two folders above this file)
#   bin   the shell under test (TOLVANE_BIN, else $root/build/bin/tolvane)
#   here  the folder of the script that sources this file
#   e2e   this file's folder
#   work  a fresh temporary folder, removed on exit, holding HOME and the
#         XDG state, data and cache homes and a 0700 XDG_RUNTIME_DIR
#   pids  the processes to end on exit (a script adds to it; it may also
#         redefine more_pids to print further ones)
# and the helpers below.
e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${TOLVANE_ROOT:-$(cd "$e2e/../.." && pwd)}
bin=${TOLVANE_BIN:-$root/build/bin/tolvane}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $bin ]] || { echo "no shell at $bin (build first)"; exit 1; }

work=$(mktemp -d)
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The pages' console lines in the shells' output, for the checks and for
# a failure's report (the product writes only its log lines there).
export TVN_PAGE_CONSOLE=1
pids=()
more_pids() { :; }
cleanup() {
  local all=("${pids[@]}" $(more_pids)) p
  for p in "${all[@]}"; do kill "$p" 2>/dev/null; done
  # Whatever ignores the request is ended for good after a few seconds, so
  # a stuck process can never hold the run.
  for p in "${all[@]}"; do wait_for 50 eval "! kill -0 $p 2>/dev/null" || kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# check <name> <command...>: prints "ok   - name" or "FAIL - name" and
# counts the failures in $failures.
failures=0
check() { local name=$1; shift; if "$@"; then echo "ok   - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi; }
# wait_for <tenths of a second> <command...>
wait_for() { local n=$1; shift; for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done; return 1; }

# reap <pid> [tenths]: waits (10 s by default) for the process to end and
# sets $rc to its exit status; one still running then is killed and counts
# as a failure (rc 124).
reap() {
  if wait_for "${2:-100}" eval "! kill -0 $1 2>/dev/null"; then
    wait "$1"; rc=$?
  else
    kill -KILL "$1" 2>/dev/null; wait "$1" 2>/dev/null; rc=124
  fi
}

# shot [name]: a screenshot of the whole display in $work/<name>.png (shot.png).
shot() { import -window root "$work/${1:-shot}.png" 2>/dev/null; }
# pixel <x> <y>: the colour (#RRGGBB) of one pixel of $work/shot.png.
pixel() { convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }

# The stand-in server of fixture-server.mjs on a free port, $port, logging
# each request to $work/requests.log; it ends when its stdin closes.
start_fixture_server() {
  mkfifo "$work/server-in"
  node "$e2e/fixture-server.mjs" "$work/port" "$work/requests.log" <"$work/server-in" &
  pids+=($!)
  exec 9>"$work/server-in"
  wait_for 100 test -s "$work/port" || { echo "the stand-in server did not start"; exit 1; }
  port=$(cat "$work/port")
}
