#!/usr/bin/env bash
# package_test.sh BUILD_DIR MKDISC: builds the Debian package, unpacks it into
# a fresh root, and uses the installed programs as a user would: a host root,
# a disc imaged by the installed solbuild, inserted by the installed solmount
# (which starts the installed drive service), read back over NBD. Then the
# desktop entries and the package are checked by Debian's own tools.
set -euo pipefail

# package_test.sh --use WORK MKDISC: the README's install-and-first-use steps,
# typed as written (the installed programs first on PATH), no folder made by hand.
if [ "${1:-}" = --use ]; then
  work=$2
  mkdisc=$3
  bin="$work/root/usr/bin"
  root="$HOME/.local/share/solvane"
  player_pid=""
  fail() { echo "package test (as $(id -un)): $*" >&2; exit 1; }
  stop_service() {
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    pid=$(cat "$root/run/soldrive.pid" 2>/dev/null || true)
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  }
  trap stop_service EXIT
  cd "$HOME"
  mkdir -p ~/dumps
  "$mkdisc" -k mixed --label PKGTEST --audio-tracks 1 --track-seconds 1 -o ~/dumps/game.cue >/dev/null
  solhost init >/dev/null || fail "solhost init failed"
  solhost drive add G: --cdrom ~/dumps/game.cue >/dev/null || fail "solhost drive add failed"
  solbuild --batch --job G: 'C:\IMAGES\GAME' --compress >/dev/null \
    || fail "the installed solbuild could not image the disc"
  # solbuild appends to "Solvane build.log" in the folder it runs in.
  grep -q 'GAME' "$HOME/Solvane build.log" || fail "solbuild wrote no log entry in its folder"
  image="$root/drive_c/IMAGES/GAME/GAME.TWK"
  twk verify "$image" >/dev/null || fail "twk verify rejects $image"
  solmount 'C:\IMAGES\GAME\GAME.TWK' /D:E /V || fail "the installed solmount could not insert $image"
  service_pid=$(cat "$root/run/soldrive.pid" 2>/dev/null || true)
  [ -n "$service_pid" ] || fail "solmount did not start the installed drive service"
  [ "$(readlink -f "/proc/$service_pid/exe")" = "$(readlink -f "$work/root/usr/bin/soldrive")" ] \
    || fail "the running service is not the installed soldrive"
  twk extract "$image" "$HOME/track1.iso" >/dev/null
  nbdcopy "nbd+unix:///E?socket=$root/sockets/nbd.sock" "$HOME/drive_e.iso"
  cmp -n "$(stat -c %s "$HOME/track1.iso")" "$HOME/track1.iso" "$HOME/drive_e.iso" \
    || fail "drive E does not serve the image's data track"
  # The disc's files, at the folder the README names, as iso-info lists them.
  media="$root/media/E"
  for _ in $(seq 300); do mountpoint -q "$media" && break; sleep 0.2; done
  mountpoint -q "$media" || fail "$media shows no files (see $root/run/soldrive.log)"
  expected=$(iso-info --no-header -f "$HOME/track1.iso" | sed -n 's|^ *[0-9]* *\(/.*[^/]\)$|\1|p' | sort)
  shown=$(cd "$media" && find . -mindepth 1 ! -name '.windows-*' | sed 's|^\.||' | sort)
  [ -n "$expected" ] && [ "$expected" = "$shown" ] || fail "$media lists \"$shown\", iso-info \"$expected\""

  echo "== the player as the session's autostart starts it"
  autostart="$work/root/etc/xdg/autostart/solvane-player.desktop"
  command=$(sed -n 's/^Exec=//p' "$autostart")
  [ -n "$command" ] || fail "the autostart entry has no Exec line"
  played="$HOME/played.wav"
  solhost reg add 'HKLM\Software\Solvane Host' /v Sound /d "file:$played" /f >/dev/null
  (unset DISPLAY WAYLAND_DISPLAY; exec $command) &
  player_pid=$!
  solcd E: play 2 2>/dev/null || fail "solcd could not play track 2"
  timeout 60 solcd E: wait >/dev/null || fail "track 2 did not play to its end"
  kill "$player_pid"
  wait "$player_pid" 2>/dev/null || true
  player_pid=""
  track=$(ls "$root"/drive_c/IMAGES/GAME/*.WAV | head -n 1)
  sox "$track" -t raw "$HOME/track.raw"
  sox "$played" -t raw "$HOME/played.raw"
  cmp -n "$(stat -c %s "$HOME/track.raw")" "$HOME/track.raw" "$HOME/played.raw" \
    || fail "the player started from its autostart entry did not play $track bit for bit"

  echo "== bash completion"
  # The installed completion, in a shell of its own, on the host root above
  # (its drive service runs: virtual drives D and E; source drive G).
  completion="$work/root/usr/share/bash-completion/completions"
  bash -c '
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

  solmount /E /D:E || fail "solmount could not eject drive E"
  for _ in $(seq 300); do mountpoint -q "$media" || break; sleep 0.2; done
  [ -z "$(ls -A "$media")" ] || fail "$media is not empty after the eject"
  exit 0
fi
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
  /usr/share/applications/solvane-player.desktop /etc/xdg/autostart/solvane-player.desktop \
  /usr/share/icons/hicolor/48x48/apps/solvane-mount.png /usr/share/icons/hicolor/scalable/apps/solvane-build.svg \
  /usr/share/icons/hicolor/256x256/mimetypes/application-x-solvane-container.png \
  /usr/share/man/man1/solmount.1.gz /usr/share/man/man1/solbuild.1.gz /usr/share/man/man1/twk.1.gz \
  /usr/share/bash-completion/completions/solmount /usr/share/bash-completion/completions/solhost \
  /usr/share/doc/solvane/copyright /usr/share/doc/solvane/changelog.gz; do
  grep -q " \.$path\$" "$work/contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libsoxr0 librsvg2-2; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (computed: $depends)"
done

echo "== the installed programs, as an ordinary account, the README's first-use steps"
dpkg-deb -x "$deb" "$work/root"
# Run as the ordinary account the test set-up makes (as root; any other
# account runs them itself), in a fresh home of its own.
chmod 755 "$work"
mkdir -p "$work/home"
[ "$(id -u)" -ne 0 ] || chown "${SOLVANE_TEST_USER:-solvane-user}:" "$work/home"
"$(dirname "$0")/../tests/as-user" env -u SOLVANE_ROOT HOME="$work/home" \
  PATH="$work/root/usr/bin:$PATH" "$0" --use "$work" "$mkdisc" || fail "the first-use steps failed"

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

echo "== desktop entries and package checks"
for entry in "$work"/root/usr/share/applications/*.desktop "$work/root/etc/xdg/autostart/solvane-player.desktop"; do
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
