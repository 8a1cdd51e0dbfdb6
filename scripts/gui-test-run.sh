#!/usr/bin/env bash
# Runs a GUI test program on a private Xvfb display with the openbox window manager, so that
# windows get frames, placement and focus as on a desktop: gui-test-run.sh PROGRAM [ARGS...]
# K7M_GUI_SCREEN gives the screen's size and depth (default 1280x1024x24).
set -u
exec xvfb-run -a -s "-screen 0 ${K7M_GUI_SCREEN:-1280x1024x24}" bash -c '
  up=$(mktemp -d)
  # openbox runs the --startup command once it manages the screen.
  openbox --sm-disable --startup "touch $up/wm" >/dev/null 2>&1 &
  wm=$!
  # A busy machine may take a while (at most about 60 s).
  for _ in $(seq 1 1200); do
    [ -e "$up/wm" ] && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  [ -e "$up/wm" ] || echo "gui-test-run: the window manager did not start" >&2
  rm -rf "$up"
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit $rc
' gui-test-run "$@"
