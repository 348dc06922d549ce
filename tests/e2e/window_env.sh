# Sourced by the end-to-end tests of the window: the sanitizer options of a sanitizer build, and a
# private X server. The server picks a free display number itself (-displayfd), so tests running
# side by side never race for one. It accepts local clients of every user (-ac), so a test may
# start the program as another user; it listens on no network port. It does not reset when its
# last client leaves (-noreset): a program connecting during a reset, right after an xdotool
# call has left, would be turned away.

if [ "${QV_SANITIZE:-0}" = 1 ] && [ -n "${QV_SOURCE_DIR:-}" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$QV_SOURCE_DIR/tests/lsan.supp:print_suppressions=0}"
fi

xvfb_pid=""

# What the calling test started is in $pid (the program) and $work (its folder).

# Reports a failure, with what the program printed into $work/log, and ends the test.
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/log" ]; then echo "--- program output:" >&2; cat "$work/log" >&2; fi
  exit 1
}

# The exit trap: ends the program and the X server and removes $work (made writable first, as a
# test may have taken the right to write away).
cleanup_window_test() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  stop_xvfb
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}

# Starts the X server and exports DISPLAY; $1 is a folder for its files.
start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac -noreset 3>"$dir/xvfb.display" \
    >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    if grep -q '^[0-9][0-9]*$' "$dir/xvfb.display" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$dir/xvfb.display")"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the X server did not start" >&2
  cat "$dir/xvfb.log" >&2
  return 1
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill -TERM "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}

# Prints the id of the first window whose caption is exactly $1, waiting up to $2 seconds.
wait_for_window() {
  local name=$1 seconds=$2 id=""
  for _ in $(seq 1 $((seconds * 5))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}

# Sends SIGTERM to $pid and expects the program to end by itself with exit code 0 within 20 seconds.
stop_cleanly() {
  kill -TERM "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then fail "still running 20 s after SIGTERM"; fi
  local rc=0
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
}
