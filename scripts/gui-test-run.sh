#!/usr/bin/env bash
# Runs a GUI test program on a private Xvfb display with the openbox window manager, so that
# windows get frames, placement and focus as on a desktop: gui-test-run.sh PROGRAM [ARGS...]
set -u
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Wait until the window manager owns the screen (at most about 3 s).
  for _ in $(seq 1 60); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit $rc
' gui-test-run "$@"
