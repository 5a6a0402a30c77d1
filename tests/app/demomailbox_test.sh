#!/usr/bin/env bash
# The demo mailbox builder: a line whose extra-header field is empty keeps its body in the body,
# extra headers and "\n" line breaks land where they belong, and whole messages follow the lines.
# Usage: demomailbox_test.sh path/to/demo-mailbox.sh
set -euo pipefail
builder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\n' \
    '# From	Subject	Extra	Body' \
    'Mum <mum@family.example>	Sunday lunch		Are you coming?\n\nMum' \
    'x@bulk.example	Offer	X-Mailer: Floodgate;;Reply-To: y@bulk.example	Buy now' \
    'Empty <e@e.example>	No body		' >"$work/messages.tsv"
mkdir "$work/whole"
printf 'From: a@b.example\nSubject: Whole\n\nWhole body\n' >"$work/whole/1.eml"

count=$("$builder" "$work/messages.tsv" "$work/whole" "$work/Maildir")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$count" = 4 ] || fail "4 messages expected, got $count"

message() { cat "$work/Maildir/new/$(ls "$work/Maildir/new" | sort | sed -n "$1p")"; }
headers() { message "$1" | tr -d '\r' | sed '/^$/q'; }
body() { message "$1" | tr -d '\r' | sed '1,/^$/d'; }

[ "$(body 1)" = $'Are you coming?\n\nMum' ] || fail "message 1 body: $(body 1)"
! headers 1 | grep -q 'Are you coming' || fail "message 1 body among its headers"
headers 1 | grep -qx 'Subject: Sunday lunch' || fail "message 1 subject"
headers 1 | grep -qx 'Content-Type: text/plain; charset=us-ascii' || fail "message 1 content type"
message 1 | head -1 | grep -q $'\r$' || fail "lines end in CR LF"

headers 2 | grep -qx 'X-Mailer: Floodgate' || fail "message 2 first extra header"
headers 2 | grep -qx 'Reply-To: y@bulk.example' || fail "message 2 second extra header"
[ "$(body 2)" = 'Buy now' ] || fail "message 2 body: $(body 2)"

[ "$(body 3)" = '' ] || fail "message 3 body: $(body 3)"
headers 3 | grep -qx 'Subject: No body' || fail "message 3 subject"

headers 4 | grep -qx 'Subject: Whole' || fail "whole message headers"
[ "$(body 4)" = 'Whole body' ] || fail "whole message body: $(body 4)"
echo "demo mailbox builder: ok"
