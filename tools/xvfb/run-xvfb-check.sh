#!/bin/sh
# Runs the shell on Xvfb without a tray, with a tray that comes and goes, then
# with trayer, and fails when a check fails. Usage: run-xvfb-check.sh <build dir> [shots dir] [display number]
set -u
BUILD=${1:-build}
SHOTS=${2:-}
NUM=${3:-91}
PROGRAM="$BUILD/velmora_xvfb_check"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM"; exit 1; }
SHOTARGS=""
[ -n "$SHOTS" ] && { mkdir -p "$SHOTS"; SHOTARGS="--shots $SHOTS"; }
Xvfb ":$NUM" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null' EXIT
export DISPLAY=":$NUM"
i=0; while [ $i -lt 50 ] && ! xdpyinfo >/dev/null 2>&1 && ! xdotool getmouselocation >/dev/null 2>&1; do sleep 0.1; i=$((i+1)); done
status=0
"$PROGRAM" --mode notray $SHOTARGS --sources 2 || status=1
"$PROGRAM" --mode notray $SHOTARGS --sources 2 --dark || status=1
"$PROGRAM" --mode traylater $SHOTARGS --sources 0 || status=1
trayer --edge top --align right --widthtype pixel --width 120 --height 24 --transparent false >/dev/null 2>&1 &
TRAYER=$!
trap 'kill $TRAYER 2>/dev/null; kill $XVFB 2>/dev/null' EXIT
sleep 1
"$PROGRAM" --mode tray $SHOTARGS --sources 0 || status=1
"$PROGRAM" --mode tray $SHOTARGS --sources 2 --dark || status=1
exit $status
