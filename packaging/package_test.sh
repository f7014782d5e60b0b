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
  root="$HOME/.local/share/solvane"
  fail() { echo "package test (as $(id -un)): $*" >&2; exit 1; }
  stop_service() {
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
  solmount /E /D:E || fail "solmount could not eject drive E"
  for _ in $(seq 300); do mountpoint -q "$media" || break; sleep 0.2; done
  [ -z "$(ls -A "$media")" ] || fail "$media is not empty after the eject"
  exit 0
fi
build=$1
mkdisc=$2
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

echo "== the installed programs, as an ordinary account, the README's first-use steps"
dpkg-deb -x "$deb" "$work/root"
# Run as the ordinary account the test set-up makes (as root; any other
# account runs them itself), in a fresh home of its own.
chmod 755 "$work"
mkdir -p "$work/home"
[ "$(id -u)" -ne 0 ] || chown "${SOLVANE_TEST_USER:-solvane-user}:" "$work/home"
"$(dirname "$0")/../tests/as-user" env -u SOLVANE_ROOT HOME="$work/home" \
  PATH="$work/root/usr/bin:$PATH" "$0" --use "$work" "$mkdisc" || fail "the first-use steps failed"

echo "== desktop entries and package checks"
for entry in "$work"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(basename "$entry")"
done
lintian --fail-on error "$deb" > "$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian reports errors"
}
cat "$work/lintian"
echo "package test: passed"
