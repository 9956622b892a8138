#!/usr/bin/env bash
# The launcher's installer under Wine, in a Wine prefix made fresh for this test (no earlier
# install, no WebView2 runtime): a silent install and what it leaves, the installed launcher
# starting, a second silent install over a running old launcher, and the uninstaller.
#
#   installer_test.sh SETUP_EXE PAYLOAD_FOLDER ANSWER_MESSAGE_BOX_EXE APP_IDENTIFIER
#
# PAYLOAD_FOLDER holds the files the installer was made from. Needs an X display.
set -euo pipefail
setup=$1 payload=$2 answer=$3 app_identifier=$4
wine=/usr/lib/wine/wine64
WINEPREFIX=$(mktemp -d /tmp/selvor-installer-test-XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Ends the Wine programs of this prefix (only this test's) and removes it.
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
windows_folder() { "$wine" cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null; }
# Waits for the launcher's message box; answers it unless "look" is given. Prints its text.
message_box() { "$wine" "$answer" 60 "$@" 2>&1 | tr -d '\r'; }

"$wine" wineboot --init >/dev/null 2>&1
programs=$(unix_path "$(windows_folder LOCALAPPDATA)\\Programs\\Selvor Launcher")
roaming=$(unix_path "$(windows_folder APPDATA)")
documents=$(unix_path "$(windows_folder USERPROFILE)\\Documents")
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Selvor Launcher.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvorLauncher'

echo "== silent install into a fresh prefix"
"$wine" "$setup" /S
for file in selvor-launcher.exe WebView2Loader.dll Uninstall.exe; do
  [ -f "$programs/$file" ] || fail "$file not installed in $programs"
done
for file in selvor-launcher.exe WebView2Loader.dll; do
  cmp -s "$programs/$file" "$payload/$file" || fail "$file differs from the build's"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
entry=$("$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in "DisplayName.*Selvor Launcher" "DisplayVersion.*[0-9]" "Publisher.*Tamber Games" \
             "UninstallString.*Uninstall.exe" "InstallLocation.*Selvor Launcher"; do
  grep -q "$value" <<<"$entry" || fail "uninstall entry lacks $value: $entry"
done
# The installer started the installed launcher, which found no WebView2 runtime.
text=$(message_box) || fail "the installed launcher did not start: $text"
grep -q "WebView2-Laufzeitumgebung" <<<"$text" || fail "unexpected message: $text"

echo "== second silent install while the old launcher runs"
"$wine" "$programs/selvor-launcher.exe" &
old_launcher=$!
message_box look >/dev/null || fail "the old launcher did not start"
"$wine" "$setup" /S &
installer=$!
sleep 3
kill -0 "$installer" 2>/dev/null || fail "the installer did not wait for the running launcher"
message_box >/dev/null  # the player closes the old launcher's message
status=0 && wait "$old_launcher" || status=$?
[ "$status" -eq 101 ] || fail "the old launcher ended with $status"
for _ in $(seq 300); do kill -0 "$installer" 2>/dev/null || break; sleep 0.1; done
kill -0 "$installer" 2>/dev/null && fail "the installer still runs after the launcher ended"
wait "$installer" || fail "the installer failed once the launcher had ended"
text=$(message_box) || fail "the new launcher was not started"
grep -q "WebView2-Laufzeitumgebung" <<<"$text" || fail "unexpected message: $text"
for file in selvor-launcher.exe WebView2Loader.dll; do
  cmp -s "$programs/$file" "$payload/$file" || fail "$file differs from the build's"
done

echo "== uninstall keeps the settings and the games"
mkdir -p "$roaming/$app_identifier" "$documents/Selvor Games/SelvorLite"
echo '{"install_path":"C:\\games"}' >"$roaming/$app_identifier/settings.json"
echo "1.0.0" >"$documents/Selvor Games/SelvorLite/version.txt"
"$wine" "$programs/Uninstall.exe" /S
# The uninstaller runs on from a copy of itself in the temporary folder.
for _ in $(seq 300); do [ -e "$programs" ] || break; sleep 0.1; done
[ ! -e "$programs" ] || fail "left behind: $(ls -A "$programs")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
"$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
[ -f "$roaming/$app_identifier/settings.json" ] || fail "the settings were removed"
[ -f "$documents/Selvor Games/SelvorLite/version.txt" ] || fail "the game was removed"
echo "installer test passed"
