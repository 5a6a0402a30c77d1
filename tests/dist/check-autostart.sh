#!/bin/sh
# veltrane --autostart on writes the login entry into $XDG_CONFIG_HOME/autostart, naming this
# program; off removes it; a wrong word is refused with exit status 2. No display is needed.
# Usage: check-autostart.sh PROGRAM
set -eu
program=$(readlink -f "$1")
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
entry="$XDG_CONFIG_HOME/autostart/veltrane.desktop"

"$program" --autostart on >/dev/null
grep -qx 'Type=Application' "$entry"
grep -qx "Exec=\"$program\"" "$entry" || { echo "the entry does not start $program:"; cat "$entry"; exit 1; }
desktop-file-validate "$entry"
"$program" --autostart off >/dev/null
[ ! -e "$entry" ] || { echo "the entry is still there after --autostart off"; exit 1; }
"$program" --autostart off >/dev/null # nothing to remove is no failure

set +e
"$program" --autostart maybe 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || { echo "--autostart maybe ended with $status, not 2"; exit 1; }
