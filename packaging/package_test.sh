#!/usr/bin/env bash
# package_test.sh BUILD_DIR MKDISC: builds the Debian package, unpacks it into
# a fresh root, and uses the installed programs as a user would: a host root,
# a disc imaged by the installed solbuild, inserted by the installed solmount
# (which starts the installed drive service), read back over NBD. Then the
# desktop entries and the package are checked by Debian's own tools.
set -euo pipefail
build=$1
mkdisc=$2
work=$(mktemp -d)
service_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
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
for lib in libqt6widgets6 libsqlite3-0 libsoxr0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (computed: $depends)"
done

echo "== the installed programs, on a fresh host root"
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
export SOLVANE_ROOT="$work/host"
"$bin/solhost" init --drives 2 >/dev/null
"$mkdisc" -k mixed --label PKGTEST --audio-tracks 1 --track-seconds 1 -o "$work/disc.cue" >/dev/null
"$bin/solhost" drive add G: --cdrom "$work/disc.cue" >/dev/null
mkdir -p "$SOLVANE_ROOT/drive_c/IMAGES"
"$bin/solbuild" --batch --no-summary --job G: 'C:\IMAGES\PKGTEST' --compress --no-make-folder >/dev/null \
  || fail "the installed solbuild could not image the disc"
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

echo "== the player as the session's autostart starts it, before or after the service"
autostart="$work/root/etc/xdg/autostart/solvane-player.desktop"
command=$(sed -n 's/^Exec=//p' "$autostart")
[ -n "$command" ] || fail "the autostart entry has no Exec line"
played="$work/played.wav"
"$bin/solhost" reg add 'HKLM\Software\Solvane Host' /v Sound /d "file:$played" /f >/dev/null
# Exec names the program as installed in /usr/bin; here that is the unpacked root's.
(unset DISPLAY WAYLAND_DISPLAY; export PATH="$bin:$PATH"; exec $command) &
player_pid=$!
"$bin/solcd" E: play 2 2>/dev/null || fail "solcd could not play track 2"
timeout 60 "$bin/solcd" E: wait >/dev/null || fail "track 2 did not play to its end"
kill "$player_pid"
wait "$player_pid" 2>/dev/null || true
track=$(ls "$SOLVANE_ROOT"/drive_c/IMAGES/*.WAV | head -n 1)
sox "$track" -t raw "$work/track.raw"
sox "$played" -t raw "$work/played.raw"
cmp -n "$(stat -c %s "$work/track.raw")" "$work/track.raw" "$work/played.raw" \
  || fail "the player started from its autostart entry did not play $track bit for bit"

echo "== desktop entries and package checks"
for entry in "$work"/root/usr/share/applications/*.desktop "$autostart"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(basename "$entry")"
done
lintian --fail-on error "$deb" > "$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian reports errors"
}
cat "$work/lintian"
echo "package test: passed"
