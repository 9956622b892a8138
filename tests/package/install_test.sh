#!/usr/bin/env bash
# `cmake --install` puts the launcher, its desktop entry, its icons, its software-centre metadata
# and its manual page where a Linux desktop finds them.
#
#   install_test.sh BUILD_DIR APP_IDENTIFIER VERSION
set -euo pipefail
build=$1
app=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/selvor-launcher" ] || fail "no executable bin/selvor-launcher"
entry=$prefix/share/applications/$app.desktop
[ -f "$entry" ] || fail "no desktop entry $entry"
grep -qx "Exec=selvor-launcher" "$entry" || fail "desktop entry does not start the launcher"
grep -qx "Icon=$app" "$entry" || fail "desktop entry names another icon"
grep -qx "X-AppVersion=$version" "$entry" || fail "desktop entry carries another version"
desktop-file-validate "$entry"
metainfo=$prefix/share/metainfo/$app.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
grep -q "<id>$app</id>" "$metainfo" || fail "metainfo names another id"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "metainfo launches another desktop entry"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"/>" "$metainfo" ||
  fail "metainfo carries another release"
appstreamcli validate --no-net --strict --pedantic "$metainfo"
[ -f "$prefix/share/man/man6/selvor-launcher.6" ] || fail "no manual page"
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/$app.png
  [ -f "$icon" ] || fail "no $size px icon"
  # Width and height from the PNG header.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}')
  [ "$width x $height" = "$size x $size" ] || fail "$icon is $width x $height"
done
echo PASS
