#!/usr/bin/env bash
# The real window program under Xvfb: started from a private copy of its program folder (the
# program's own files only: what a run of the program left there stays out of the test, and the
# test writes nothing there) while the working folder is another one, it shows its window (found
# by its caption, which carries the version of its executable) in its colours without an error
# box, and closes cleanly when asked with SIGTERM, writing config.ini beside itself. Each start
# raises the stored start counter by one. A run with the template stylesheet missing shows the
# error box and still closes cleanly on SIGTERM, its settings written.
set -euo pipefail
: "${QV_PROGRAM_DIR:?the program folder}"

source "$(dirname "$0")/window_env.sh"

work=$(mktemp -d)
pid=""
trap cleanup_window_test EXIT
start_xvfb "$work"

# The start counter stored in the program's config.ini (GB18030 text).
stored_counter() {
  python3 - "$work/prog/config.ini" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("gb18030")
match = re.search(r"^已运行时间=(.*?)\r?$", text, re.M)
print(match.group(1) if match else "missing")
PY
}

start_program() {
  (cd "$work/elsewhere" && exec "$work/prog/quirevale") >"$work/log" 2>&1 &
  pid=$!
}

cp -r "$QV_PROGRAM_DIR" "$work/prog"
rm -rf "$work/prog/tmp" "$work/prog/output" "$work/prog/config.ini"
mkdir "$work/elsewhere"

caption="Quirevale Ver1.0.0.5"

# 1. A normal start, without config.ini.
start_program
window=$(wait_for_window "$caption" 30) || fail "no window captioned $caption"
sleep 1  # let it paint
if xdotool search --onlyvisible --name '^Quirevale$' >/dev/null 2>&1; then
  fail "a message box appeared at start"
fi
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "906x634" ] || fail "window geometry is $geometry, not 906x634"

import -window root "$work/screen.png"
colours=$(identify -format '%k' "$work/screen.png")
[ "$colours" -gt 32 ] || fail "the screenshot is nearly blank ($colours colours)"
# The window's background colour from the settings, just inside its top-left corner.
read -r x y < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
pixel=$(convert "$work/screen.png" -format "%[hex:p{$((x + 4)),$((y + 4))}]" info:)
[ "${pixel:0:6}" = "7B1E00" ] || fail "the window's background is #$pixel, not #7B1E00"
if [ -n "${QV_SCREENSHOT:-}" ]; then cp "$work/screen.png" "$QV_SCREENSHOT"; fi

stop_cleanly
[ ! -e "$work/elsewhere/tmp" ] && [ ! -e "$work/prog/tmp" ] || fail "the start created tmp/"
[ ! -e "$work/prog/output" ] || fail "the start created output/"
[ ! -e "$work/elsewhere/config.ini" ] || fail "config.ini was written into the working folder"
[ "$(stored_counter)" = 1 ] || fail "after one run the stored counter is $(stored_counter), not 1"

# 2. A second start and close.
start_program
wait_for_window "$caption" 30 >/dev/null || fail "no window captioned $caption at the second start"
stop_cleanly
[ "$(stored_counter)" = 2 ] || fail "after two runs the stored counter is $(stored_counter), not 2"

# 3. The template stylesheet is missing: the error box names it, and SIGTERM still ends the
#    program cleanly (the box is dismissed, the window closes the normal way and writes its
#    settings).
mv "$work/prog/default.css" "$work/prog/default.css.away"
start_program
wait_for_window Quirevale 30 >/dev/null || fail "no error box for the missing stylesheet"
stop_cleanly
[ "$(stored_counter)" = 3 ] || fail "after three runs the stored counter is $(stored_counter), not 3"

echo "PASS"
