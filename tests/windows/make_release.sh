#!/usr/bin/env bash
# Writes the update server's folder for the Windows release tests, on the build machine: the game
# archive (the recording program as SelvorLite.exe, a version text, a data file whose name holds
# letters outside ASCII) and the launcher installer (the recording program again), with their
# version files, all signed as tools/sign-file signs a release, with a key pair made here. Beside
# it, under "update", the game's next version
# (one file changed, one gone, one new), and under "corrupt-update" that version with an entry
# damaged before signing; under "large", a version whose archive is large enough to be unpacked
# while it downloads; under "case", the first version with only the case of its names changed.
#
#   make_release.sh OUTPUT_FOLDER RECORDING_PROGRAM
set -euo pipefail
out=$1
program=$2
sign_file=$(cd -- "$(dirname -- "$0")/../../tools" && pwd)/sign-file
published=$(date +%s)
rm -rf "$out"
mkdir -p "$out/downloads" "$out/keys" "$out/game/data"
minisign -G -W -f -p "$out/keys/release.pub" -s "$out/keys/release.key" >/dev/null

# sign FOLDER FILE VERSION
sign() {
  (cd "$1" && "$sign_file" --name "$2" --version "$3" --time "$published" \
    --secret-key "$out/keys/release.key" "$2")
}
# The signed game archive of FOLDER and its version file, for release VERSION.
sign_game() {
  printf '%s\n' "$2" >"$1/version.txt"
  sign "$1" version.txt "$2"
  sign "$1" SelvorLite_windows.zip "$2"
}

cp "$program" "$out/game/SelvorLite.exe"
printf '1.4.2\n' >"$out/game/version.txt"
printf 'level one\n' >"$out/game/data/Level ä.dat"
(cd "$out/game" && zip -q -X -r "$out/downloads/SelvorLite_windows.zip" SelvorLite.exe version.txt data)
cp "$program" "$out/downloads/SelvorLauncher_Setup.exe"
printf '0.2.0\n' >"$out/downloads/launcher-version.txt"
sign_game "$out/downloads" 1.4.2
sign "$out/downloads" SelvorLauncher_Setup.exe 0.2.0
sign "$out/downloads" launcher-version.txt 0.2.0
# The next version, and the same with the bytes of its last entry damaged but signed.
mkdir -p "$out/update/downloads" "$out/corrupt-update/downloads" "$out/next/data"
cp "$program" "$out/next/SelvorLite.exe"
printf '1.5.0\n' >"$out/next/version.txt"
printf 'level two\n' >"$out/next/data/Level 2.dat"
printf 'the last entry\n' >"$out/next/zz-last.dat"
(cd "$out/next" && zip -q -X -r "$out/update/downloads/SelvorLite_windows.zip" SelvorLite.exe version.txt data zz-last.dat)
cp "$out/update/downloads/SelvorLite_windows.zip" "$out/corrupt-update/downloads/"
damaged=$(grep -obUa 'the last entry' "$out/corrupt-update/downloads/SelvorLite_windows.zip" | cut -d: -f1)
printf 'X' | dd of="$out/corrupt-update/downloads/SelvorLite_windows.zip" bs=1 seek="$damaged" conv=notrunc status=none
for dir in update corrupt-update; do
  sign_game "$out/$dir/downloads" 1.5.0
done
# A version with 34 MiB of data that does not compress.
mkdir -p "$out/large/downloads" "$out/large/game/data"
cp "$program" "$out/large/game/SelvorLite.exe"
printf '1.6.0\n' >"$out/large/game/version.txt"
head -c $((34 * 1024 * 1024)) /dev/urandom >"$out/large/game/data/world.pak"
(cd "$out/large/game" && zip -q -X -r "$out/large/downloads/SelvorLite_windows.zip" SelvorLite.exe version.txt data)
sign_game "$out/large/downloads" 1.6.0
# The first version again with only the case of its names changed, as a release made on a system
# that tells names apart by case may ship it.
mkdir -p "$out/case/downloads" "$out/case/game/DATA"
cp "$program" "$out/case/game/SELVORLITE.EXE"
printf '1.4.3\n' >"$out/case/game/version.txt"
printf 'level one\n' >"$out/case/game/DATA/LEVEL Ä.DAT"
(cd "$out/case/game" && zip -q -X -r "$out/case/downloads/SelvorLite_windows.zip" SELVORLITE.EXE version.txt DATA)
sign_game "$out/case/downloads" 1.4.3
# The same release with the game archive changed after signing.
mkdir -p "$out/tampered"
cp -r "$out/downloads" "$out/tampered/downloads"
printf 'x' >>"$out/tampered/downloads/SelvorLite_windows.zip"
# The key line a launcher that trusts this maker is built with.
tail -n 1 "$out/keys/release.pub" >"$out/public-key.txt"
