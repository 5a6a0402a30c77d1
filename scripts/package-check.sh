#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (errors fail), installs it into this machine with
# apt-get, runs the installed programs and removes the package again. Needs root or sudo.
# Usage: scripts/package-check.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

cmake --build "$build" --target package
deb=$(realpath "$(ls "$build"/package/veltrane_*.deb)")
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

# lintian: errors fail the check; warnings are listed.
lintian --fail-on error --allow-root "$deb"

if dpkg-query -W -f='${Status}' veltrane 2>/dev/null | grep -q "install ok installed"; then
    echo "veltrane is installed on this machine already; not touching it" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null
trap '"${sudo[@]}" apt-get remove -y -qq veltrane >/dev/null || true' EXIT
/usr/bin/veltrane --version
/usr/bin/veltrane-check --version
/usr/bin/veltrane-check --help | grep -q -i usage
[ -f /usr/share/applications/com.quorvell.Veltrane.desktop ]
man -w veltrane-check >/dev/null

"${sudo[@]}" apt-get remove -y -qq veltrane >/dev/null
trap - EXIT
for gone in /usr/bin/veltrane /usr/bin/veltrane-check /usr/share/veltrane /usr/share/applications/com.quorvell.Veltrane.desktop; do
    if [ -e "$gone" ]; then
        echo "left behind after removal: $gone" >&2
        exit 1
    fi
done
echo "The package installs, runs and uninstalls cleanly."
