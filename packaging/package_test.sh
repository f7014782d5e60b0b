#!/usr/bin/env bash
# package_test.sh BUILD_DIR MKDISC: builds the Debian package, unpacks it into
# a fresh root, and uses the installed programs as a user would: a host root,
# a disc imaged by the installed solbuild, inserted by the installed solmount
# (which starts the installed drive service), read back over NBD. Then the
# desktop entries and the package are checked by Debian's own tools.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdisc=$(readlink -f "$2")
work=$(mktemp -d)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/out" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/out/*.deb)

echo "== contents of $(basename "$deb")"
dpkg-deb -c "$deb" > "$work/contents"
for path in /usr/bin/soldrive /usr/bin/solmount /usr/bin/solbuild /usr/bin/solplay /usr/bin/solremove \
  /usr/bin/solhost /usr/bin/twk /usr/lib/systemd/user/soldrive.service \
  /usr/share/applications/solvane-mount.desktop /usr/share/applications/solvane-build.desktop \
  /usr/share/applications/solvane-insert.desktop /usr/share/mime/packages/solvane.xml \
  /usr/share/icons/hicolor/48x48/apps/solvane-mount.png /usr/share/icons/hicolor/scalable/apps/solvane-build.svg \
  /usr/share/icons/hicolor/256x256/mimetypes/application-x-solvane-container.png \
  /usr/share/man/man1/solmount.1.gz /usr/share/man/man1/solbuild.1.gz /usr/share/man/man1/twk.1.gz \
  /usr/share/bash-completion/completions/solmount /usr/share/bash-completion/completions/solhost \
  /usr/share/doc/solvane/copyright /usr/share/doc/solvane/changelog.gz; do
  grep -q " \.$path\$" "$work/contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libsoxr0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (computed: $depends)"
done

echo "== the installed programs, on a fresh host root"
dpkg-deb -x "$deb" "$work/root"
# Programs write beside them (solbuild appends to "Solvane build.log" in the
# current folder): they run in the work folder, never in the caller's.
cd "$work"
bin="$work/root/usr/bin"
export SOLVANE_ROOT="$work/host"
"$bin/solhost" init --drives 2 >/dev/null
"$mkdisc" -k mixed --label PKGTEST --audio-tracks 1 --track-seconds 1 -o "$work/disc.cue" >/dev/null
"$bin/solhost" drive add G: --cdrom "$work/disc.cue" >/dev/null
mkdir -p "$SOLVANE_ROOT/drive_c/IMAGES"
"$bin/solbuild" --batch --no-summary --job G: 'C:\IMAGES\PKGTEST' --compress --no-make-folder >/dev/null \
  || fail "the installed solbuild could not image the disc"
grep -q 'PKGTEST' "$work/Solvane build.log" || fail "solbuild wrote no log entry in its folder"
image="$SOLVANE_ROOT/drive_c/IMAGES/PKGTEST.TWK"
"$bin/twk" verify "$image" >/dev/null || fail "twk verify rejects $image"
"$bin/solmount" "$image" /D:E /V || fail "the installed solmount could not insert $image"
service_pid=$(cat "$SOLVANE_ROOT/run/soldrive.pid" 2>/dev/null || true)
[ -n "$service_pid" ] || fail "solmount did not start the installed drive service"
[ "$(readlink -f "/proc/$service_pid/exe")" = "$(readlink -f "$bin/soldrive")" ] \
  || fail "the running service is not the installed soldrive"
"$bin/twk" extract "$image" "$work/track1.iso" >/dev/null
nbdcopy "nbd+unix:///E?socket=$SOLVANE_ROOT/sockets/nbd.sock" "$work/drive_e.iso"
cmp -n "$(stat -c %s "$work/track1.iso")" "$work/track1.iso" "$work/drive_e.iso" \
  || fail "drive E does not serve the image's data track"

echo "== man pages"
programs="soldrive solmount solbuild solplay solremove solhost twk solcd"
for program in $programs; do
  page="$work/root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no man page for $program"
  sections=$(zcat "$page" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p')
  for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "SEE ALSO"; do
    grep -qx "$section" <<<"$sections" || fail "$program(1) has no $section section (has: $(echo $sections))"
  done
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for needle in SOLVANE_ROOT soldrive.log "Solvane build.log" registry.db; do
    grep -qF "$needle" <<<"$text" || fail "$program(1) does not mention $needle"
  done
done
synopsis=$(MANWIDTH=200 man -l "$work/root/usr/share/man/man1/solmount.1.gz" | sed -n '/^SYNOPSIS/{n;p}')
[[ $synopsis == *solmount* ]] || fail "solmount(1)'s synopsis does not name the program: $synopsis"
# Every verb with its options.
check_page() {
  local program=$1
  shift
  local text
  text=$(MANWIDTH=200 man -l "$work/root/usr/share/man/man1/$program.1.gz" 2>/dev/null)
  for needle in "$@"; do
    grep -qF -- "$needle" <<<"$text" || fail "$program(1) lacks \"$needle\""
  done
}
check_page solhost "solhost init" --drives --system "solhost reg" "solhost drive" --cdrom --dir --type --label \
  "drive remove" "drive open" "solhost system" "solhost reboot" "solhost serve" --listen --tls-psk --allow --off \
  "solhost wine" --remove
check_page twk "twk info" "twk verify" "twk extract" "twk create" --json
check_page solcd "solcd toc" "solcd play" "solcd stop" "solcd pause" "solcd resume" "solcd status"
check_page soldrive --listen --tls --foreground
grep -q mkdisc <<<"$(dpkg-deb -c "$deb")" && fail "mkdisc is packaged but has no man page"

echo "== bash completion"
# The installed completion, in a shell of its own, on the host root above
# (its drive service runs: virtual drives D and E; source drive G).
completion="$work/root/usr/share/bash-completion/completions"
PATH="$bin:$PATH" bash -c '
  set -u
  completion=$1
  for program in soldrive solmount solbuild twk solhost solcd solplay; do
    source "$completion/$program"
    [[ $(complete -p "$program") == *"-F _solvane"* ]] || { echo "no completion for $program"; exit 1; }
  done
  offers() {  # offers EXPECTED WORDS...: completing the last word offers EXPECTED
    local expected=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _solvane
    [[ " ${COMPREPLY[*]} " == *" $expected "* ]] || { echo "completing \"$*\" offers \"${COMPREPLY[*]}\", not $expected"; exit 1; }
  }
  offers /D:E solmount x.twk /D:
  offers /D:E solmount x.twk /d:e
  offers E: solcd ""
  offers play solcd E: p
  offers G: solbuild --batch --job ""
  offers E: solbuild --batch --job ""
  offers G: solhost drive remove ""
  offers G: solhost drive open ""
  offers remove solhost drive ""
  offers open solhost drive o
  offers --cdrom solhost drive add G: --
  offers --remove solhost wine x --
  offers serve solhost s
  offers verify twk v
  offers --help solplay --
  # compgen itself offers only letters that are drives.
  letters=$(compgen -W "$(_solvane_drives virtual)")
  [[ $letters == *E:* && $letters != *G:* ]] || { echo "virtual drives: $letters"; exit 1; }
' completion-test "$completion" || fail "bash completion"

echo "== desktop entries and package checks"
for entry in "$work"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(basename "$entry")"
done
lintian --fail-on error --display-info "$deb" > "$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian reports errors"
}
cat "$work/lintian"
# The programs carry Debian's hardening flags (FORTIFY_SOURCE, stack
# protector, RELRO, BINDNOW, PIE): lintian notes any that one lacks.
if grep -q 'hardening-' "$work/lintian"; then
  fail "a program lacks hardening: $(grep 'hardening-' "$work/lintian" | tr '\n' ' ')"
fi
echo "package test: passed"
