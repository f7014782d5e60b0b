#!/bin/sh
# make_manpage.sh PROGRAM OUTPUT SUMMARY...: a man page from the program's --help, made
# in a throw-away host root so that no program touches the user's.
set -eu
program=$1
out=$2
shift 2
summary=$*
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$(dirname "$out")"
SOLVANE_ROOT=$root QT_QPA_PLATFORM=offscreen help2man --no-info --no-discard-stderr \
  --version-string=2.06 --source=Solvane --section=1 \
  --name="$summary" \
  --output="$out" "$program"
gzip -9nf "$out"
