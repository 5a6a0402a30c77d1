#!/usr/bin/env bash
# Builds the demo mailbox: one message per line of a tab-separated file
#   From <TAB> Subject <TAB> extra header lines (";;" between them) <TAB> body ("\n" between lines)
# (lines starting with "#" are comments), then every .eml file of a folder, in name order.
# Usage: scripts/demo-mailbox.sh MESSAGES.tsv EML_FOLDER MAILDIR    (prints the number of messages)
set -euo pipefail

tsv=$1
emls=$2
maildir=$3
mkdir -p "$maildir/new" "$maildir/cur" "$maildir/tmp"

# Fields are cut at each tab by hand: "read" with a tab in IFS would merge an empty field with the
# next one, and a message without extra headers would get its body as a header line.
field() { # field N LINE
    local rest=$2 i
    for ((i = 1; i < $1; i++)); do
        [[ $rest == *$'\t'* ]] || { rest=; break; }
        rest=${rest#*$'\t'}
    done
    printf '%s' "${rest%%$'\t'*}"
}

stamp() { # the n-th message's date
    printf 'Fri, %d Dec 2026 %02d:%02d:00 +0100' $((1 + $1 % 10)) $((8 + $1 % 12)) $(($1 % 60))
}

n=0
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    case "$line" in "#"* | "") continue ;; esac
    from=$(field 1 "$line")
    subject=$(field 2 "$line")
    extra=$(field 3 "$line")
    body=$(field 4 "$line")
    n=$((n + 1))
    {
        printf 'Return-Path: <%s>\r\n' "$(sed -n 's/.*<\(.*\)>.*/\1/p' <<<"$from")"
        printf 'Received: from mx.demo.example by pop.demo.example; %s\r\n' "$(stamp "$n")"
        printf 'Message-ID: <demo-%d@demo.example>\r\n' "$n"
        printf 'Date: %s\r\n' "$(stamp "$n")"
        printf 'From: %s\r\nTo: Demo User <demo@home.example>\r\nSubject: %s\r\n' "$from" "$subject"
        [ -n "$extra" ] && printf '%s\r\n' "${extra//;;/$'\r\n'}"
        printf 'MIME-Version: 1.0\r\n'
        grep -qi '^Content-Type' <<<"${extra//;;/$'\n'}" || printf 'Content-Type: text/plain; charset=us-ascii\r\n'
        printf '\r\n%s\r\n' "${body//\\n/$'\r\n'}"
    } >"$maildir/new/$((1700000000 + n)).demo$n.host"
done <"$tsv"

# Whole messages (HTML, an attachment, another character set), stored with CR LF line ends.
for eml in "$emls"/*.eml; do
    [ -f "$eml" ] || continue
    n=$((n + 1))
    {
        printf 'Message-ID: <demo-%d@demo.example>\r\n' "$n"
        printf 'Date: %s\r\n' "$(stamp "$n")"
        sed 's/\r$//; s/$/\r/' "$eml"
    } >"$maildir/new/$((1700000000 + n)).demo$n.host"
done
echo "$n"
