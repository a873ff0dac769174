#!/bin/sh
# Runs inside xterm: takes the keyboard focus, then appends every byte xterm sends to the tty to
# CONTENT. Raw mode without echo: nothing is line-buffered, translated or drawn.
#   xterm_raw.sh CONTENT READY
set -eu
stty raw -echo
# The window may not be mapped yet when xterm starts this shell.
until xdotool windowfocus --sync "$WINDOWID" 2>/dev/null; do sleep 0.02; done
printf '%s' "$WINDOWID" > "$2.tmp" && mv "$2.tmp" "$2"
exec cat > "$1"
