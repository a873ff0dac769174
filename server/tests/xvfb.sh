#!/usr/bin/env bash
# Gives the display tests an X server: the caller's DISPLAY when there is one, else a private Xvfb
# on a free display number (Xvfb -displayfd picks it), shared by the tests of one ctest run.
#   xvfb.sh start FILE       start Xvfb unless DISPLAY is set; write the display name to FILE
#   xvfb.sh run FILE CMD...  run CMD with DISPLAY from the environment or FILE
#   xvfb.sh stop FILE        stop the Xvfb that start began
set -euo pipefail
verb=$1 file=$2
shift 2
case $verb in
start)
  # A repeated run (ctest --repeat) starts the fixture again while its Xvfb still serves: keep it.
  if [ -s "$file" ] && [ -f "$file.pid" ] && kill -0 "$(cat "$file.pid")" 2>/dev/null; then exit 0; fi
  rm -f "$file" "$file.pid"
  if [ -n "${DISPLAY:-}" ]; then echo "$DISPLAY" > "$file"; exit 0; fi
  exec 3> "$file.fd"
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension XInputExtension \
    > "$file.log" 2>&1 < /dev/null &
  echo $! > "$file.pid"
  exec 3>&-
  for _ in $(seq 1 200); do
    if [ -s "$file.fd" ]; then echo ":$(head -n1 "$file.fd")" > "$file"; exit 0; fi
    kill -0 "$(cat "$file.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "Xvfb did not start:" >&2; cat "$file.log" >&2; exit 1 ;;
run)
  if [ -z "${DISPLAY:-}" ]; then DISPLAY=$(cat "$file"); export DISPLAY; fi
  exec "$@" ;;
stop)
  if [ -f "$file.pid" ]; then kill "$(cat "$file.pid")" 2>/dev/null || true; rm -f "$file.pid"; fi
  rm -f "$file" "$file.fd" ;;
esac
