#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# check-manpage.sh PROGRAM PAGE: the man page formats without a warning, and names every option
# that `PROGRAM --help` lists.
set -eu
program=$1
page=$2
command -v groff >/dev/null 2>&1 || { echo "SKIP: groff is not installed"; exit 77; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff warns about $page:"; echo "$warnings"; exit 1; }
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: $program --help lists no options"; exit 1; }
missing=
for option in $options; do
    printf '%s\n' "$text" | grep -q -- "$option" || missing="$missing $option"
done
[ -z "$missing" ] || { echo "FAIL: $page does not describe:$missing"; exit 1; }
echo "PASS: $(echo $options | wc -w) options described"
