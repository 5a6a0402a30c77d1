#!/bin/sh
# Installs the build into a staging folder and checks what lands where: the programs, the seed of a
# new data folder, the desktop entry and AppStream file (both validated), the icons and the manual pages.
# Usage: check-install.sh BUILD-FOLDER
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
status=0
expect() {
    for f in "$@"; do
        if [ ! -e "$root/$f" ]; then
            echo "missing from the installation: /usr/$f"
            status=1
        fi
    done
}
expect bin/veltrane bin/veltrane-check \
    share/veltrane/known.lst \
    share/applications/com.quorvell.Veltrane.desktop \
    share/metainfo/com.quorvell.Veltrane.metainfo.xml \
    share/icons/hicolor/scalable/apps/veltrane.svg \
    share/man/man1/veltrane.1.gz share/man/man1/veltrane-check.1.gz \
    share/doc/veltrane/copyright share/doc/veltrane/changelog.gz
for size in 16 22 24 32 48 64 128 256; do
    expect "share/icons/hicolor/${size}x${size}/apps/veltrane.png"
done
# Every program installed has its manual page.
for program in "$root"/bin/*; do
    expect "share/man/man1/$(basename "$program").1.gz"
done
# Every file the build seeds a data folder with is installed as the seed.
for f in $(cd "$(dirname "$0")/../../resources/seed" && find . -type f); do
    expect "share/veltrane/$f"
done
# Nothing outside /usr, and nothing of the tests or tools.
if [ -n "$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ]; then
    echo "installed outside /usr:"; (cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)
    status=1
fi
for unwanted in veltrane-demo-profile veltrane-render-icon; do
    [ ! -e "$root/bin/$unwanted" ] || { echo "a developer tool is installed: $unwanted"; status=1; }
done
desktop-file-validate "$root/share/applications/com.quorvell.Veltrane.desktop" || status=1
appstreamcli validate --no-net "$root/share/metainfo/com.quorvell.Veltrane.metainfo.xml" || status=1
# The programs answer --version from their installed place.
"$root/bin/veltrane" --version | grep -q '^veltrane [0-9]' || { echo "veltrane --version failed"; status=1; }
"$root/bin/veltrane-check" --version | grep -q '^veltrane-check [0-9]' || { echo "veltrane-check --version failed"; status=1; }
exit $status
