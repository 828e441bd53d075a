#!/usr/bin/env bash
# A stand-in for the system browser, registered as the default handler of
# http and https addresses: records the address it is given, loads the page
# and, once the test says so (the file "go" in its folder), presses the local
# sign-in page's Confirm button the way a browser submits that form.
# Usage: test-browser.sh <folder> <url>
set -uo pipefail
dir=$1 url=$2
here=$(cd "$(dirname "$0")" && pwd)
echo $$ >"$dir/pid"
trap 'rm -f "$dir/pid"' EXIT
echo "$url" >>"$dir/opened"

# Only the local sign-in page is ours to confirm.
[[ $url =~ ^(http://127\.0\.0\.1:[0-9]+)/ ]] || exit 0
origin=${BASH_REMATCH[1]}
curl -sS --max-time 20 -o "$dir/page.html" -w '%{http_code}\n' "$url" >"$dir/page.status" 2>>"$dir/errors" || exit 1

for _ in $(seq 1 1200); do [[ -e $dir/go ]] && break; sleep 0.1; done
[[ -e $dir/go ]] || { echo "never told to confirm" >>"$dir/errors"; exit 1; }

# The form whose submit button reads "Confirm", its action resolved against the page.
action=$(python3 "$here/form_action.py" Confirm "$url" <"$dir/page.html") || { echo "no Confirm form" >>"$dir/errors"; exit 1; }
echo "$action" >"$dir/confirm.url"
# An empty form posts as urlencoded with no body; the browser names the page's origin.
curl -sS --max-time 20 -X POST -H 'Content-Type: application/x-www-form-urlencoded' -H "Origin: $origin" \
  -H "Referer: $url" --data-binary '' -o "$dir/confirm.html" -w '%{http_code}\n' "$action" \
  >"$dir/confirm.status" 2>>"$dir/errors"
