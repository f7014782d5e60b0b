#!/bin/sh
# make_manpage.sh PROGRAM OUTPUT SUMMARY...: a man page from the program's
# --help, each verb's --help (for programs with verbs) and the sections in
# man/ (FILES, ENVIRONMENT and SEE ALSO for every page; man/NAME.h2m for one
# program), made in a throw-away host root so that no program touches the
# user's.
set -eu
program=$1
out=$2
shift 2
summary=$*
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOLVANE_ROOT="$work/root" QT_QPA_PLATFORM=offscreen
mkdir -p "$(dirname "$out")"

include="$work/include.h2m"
cp "$here/man/common.h2m" "$include"
[ -f "$here/man/$name.h2m" ] && cat "$here/man/$name.h2m" >> "$include"

# Verbs are the first words of the indented lines under "Verbs:" or
# "Subcommands:" (as bash completion reads them); solcd's verbs follow a drive.
verbs=$("$program" --help 2>&1 | awk '/^(Subcommands|Verbs):/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}')
if [ -n "$verbs" ]; then
  before=""
  [ "$name" = solcd ] && before="E:"
  printf '[COMMANDS]\n' >> "$include"
  for verb in $verbs; do
    printf '.SS "%s %s"\n.nf\n' "$name" "$verb" >> "$include"
    # roff: backslashes doubled, a leading dot or quote escaped; the
    # build folder's path of the program shortened to its name.
    # shellcheck disable=SC2086
    "$program" $before "$verb" --help 2>&1 | sed -e "s|$program|$name|g" -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" >> "$include"
    printf '.fi\n' >> "$include"
  done
fi

help2man --no-info --no-discard-stderr --version-string=2.06 --source=Solvane --section=1 \
  --name="$summary" --include="$include" --output="$out" "$program"
# help2man names the program by the path it ran.
sed -i "s|$(dirname "$program")/||g" "$out"
gzip -9nf "$out"
