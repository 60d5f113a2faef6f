#!/bin/sh
# Runs a test program on the display xvfb-run made, under the window manager openbox: windows
# then get frames, are held back until the manager has placed them, and take the keyboard as on
# a desktop. A test run without one misses what only happens there.
set -u
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
manager=$!
tries=0
while [ ! -e "$ready" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$manager" 2>/dev/null; then
    echo "openbox did not start" >&2
    kill "$manager" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
rm -f "$ready"
"$@"
status=$?
kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
exit "$status"
