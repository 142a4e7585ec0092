#!/bin/sh
# Walks the main window's focus with Tab and Shift+Tab through AT-SPI, on an X
# server and a D-Bus session of its own (atspi-tab-walk.py says what it checks).
# Usage: atspi-tab-walk.sh BUILD [KEEP_DIR]
# KEEP_DIR, when given, keeps the program's output there.
set -u
build=${1:?usage: atspi-tab-walk.sh BUILD [KEEP_DIR]}
keep=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (make deps installs it)"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || fail "at-spi2-core is missing (make deps installs it)"
# Debian's Python, where python3-pyatspi lives (not another python3 on PATH).
python=/usr/bin/python3
"$python" -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing (make deps installs it)"
[ -x "$build/velmora" ] || fail "no $build/velmora"
[ -x "$build/bench_velmora_index" ] || fail "no $build/bench_velmora_index"

work=$(mktemp -d /tmp/velmora-atspi-XXXXXX)
xvfb=""
wm=""
cleanup() {
  # The walk stops the program itself; this is for a walk that was killed.
  [ -s "$work/velmora.pid" ] && kill -9 "$(cat "$work/velmora.pid")" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A small tree with duplicates, indexed into the HOME the program starts with.
tree="$work/tree"
mkdir -p "$tree/a" "$tree/b"
printf 'the same content\n' > "$tree/a/one.txt"
printf 'the same content\n' > "$tree/b/one.txt"
printf 'another content, twice\n' > "$tree/a/two.txt"
printf 'another content, twice\n' > "$tree/b/two copy.txt"
printf 'alone\n' > "$tree/a/alone.txt"
"$build/bench_velmora_index" --tree "$tree" --home "$work/home" >"$work/index.log" 2>&1 \
  || fail "seeding the HOME failed: $(tail -n 5 "$work/index.log")"

# Xvfb picks a free display and writes its number when it takes connections.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb=$!
num=$(timeout 15 head -n 1 "$work/displayfd") || true
[ -n "$num" ] || fail "Xvfb did not start: $(tail -n 5 "$work/xvfb.log")"
export DISPLAY=":$num"

# A window manager gives the window the keyboard focus the way a desktop does.
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm=$!
  sleep 0.5
fi

status=0
timeout -k 5 80 dbus-run-session -- "$python" "$here/atspi-tab-walk.py" \
  --program "$build/velmora" --home "$work/home" --log "$work/velmora.log" --pidfile "$work/velmora.pid" \
  2>"$work/bus.log" || status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 124 ] && echo "FAIL: the walk took longer than 80 s" >&2
  echo "--- the session bus and the walk's errors:" >&2
  tail -n 20 "$work/bus.log" >&2 2>/dev/null
  echo "--- velmora's output:" >&2
  tail -n 30 "$work/velmora.log" >&2 2>/dev/null
fi
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work/velmora.log" "$keep/" 2>/dev/null
fi
exit "$status"
