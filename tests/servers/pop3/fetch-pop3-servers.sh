#!/usr/bin/env bash
# Unpacks the POP3 servers the interop tests run beside Dovecot into a folder of the build tree:
#   fetch-pop3-servers.sh DEST
# Debian marks these servers as conflicting with one another and with Dovecot, so they are never
# installed: their packages are fetched with `apt-get download` and unpacked with `dpkg -x`, each
# server into DEST/<server>, and the libraries they need that this machine lacks into DEST/libs.
# The tests lay those folders over /usr and /etc in a private mount namespace.
# Runs once per build folder; later calls (and calls racing each other) return at once.
set -euo pipefail

dest=${1:?usage: fetch-pop3-servers.sh DEST}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
exec 9>"$dest/.lock"
flock 9
[ -f "$dest/.done" ] && exit 0

declare -A servers=(
    [courier]="courier-pop courier-base courier-authlib courier-authdaemon"
    [mailutils]="mailutils-pop3d mailutils-common libmailutils9 libmu-dbm9"
    [popa3d]="popa3d"
)

# A machine whose package lists were never fetched (a fresh container) knows no candidates yet.
if ! apt-cache policy courier-pop popa3d mailutils-pop3d 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
fi

# The libraries of the servers and of their libraries that are not installed here.
depends() {
    apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances \
        --no-pre-depends "$@" | sed -n 's/^ *|\?Depends: //p' | grep -E '^(lib|guile)' | sort -u
}
# shellcheck disable=SC2086
first=$(depends ${servers[*]})
# shellcheck disable=SC2086
wanted=$(printf '%s\n' $first $(depends $first) | sort -u)
libs=()
for p in $wanted; do
    case " ${servers[*]} " in *" $p "*) continue ;; esac
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || libs+=("$p")
done

work="$dest/.debs"
rm -rf "$work"
mkdir -p "$work"
# apt drops its privileges to _apt for downloads; the folder must let it write.
chmod 0777 "$work"
cd "$work"
echo "Fetching: ${servers[*]} ${libs[*]}"
# shellcheck disable=SC2086
apt-get download -q ${servers[*]} "${libs[@]}" >/dev/null
for server in "${!servers[@]}"; do
    rm -rf "${dest:?}/$server"
    for p in ${servers[$server]}; do
        dpkg -x "$p"_*.deb "$dest/$server"
    done
    # Every layer the tests lay over the system exists, even where a server ships nothing in it.
    mkdir -p "$dest/$server/usr" "$dest/$server/etc" "$dest/$server/var"
done
rm -rf "$dest/libs"
mkdir -p "$dest/libs/usr"
for p in "${libs[@]}"; do
    dpkg -x "$p"_*.deb "$dest/libs"
done
cd "$dest"
rm -rf "$work"
touch "$dest/.done"
