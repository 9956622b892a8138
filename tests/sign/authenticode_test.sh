#!/usr/bin/env bash
# Authenticode signatures, with a root and a code-signing certificate made here by openssl:
# tools/authenticode-sign on one program, then the launcher's installer made by makensis from
# installer.nsi as the Windows build makes it, published by tools/publish and checked by
# osslsigncode against the test root: the installer, and the launcher and uninstaller inside it.
#
#   authenticode_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd -- "$1" && pwd)
sign=$source_dir/tools/authenticode-sign
work=$(mktemp -d /tmp/selvor-authenticode-test-XXXXXX)
server=""
trap '[[ -z $server ]] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Whether `file` carries a signature that leads to the root `ca` (the test root unless given).
verifies() { osslsigncode verify -CAfile "${2:-root.pem}" -in "$1" >verify.log 2>&1; }
expect_refusal() {  # expect_refusal WHAT COMMAND...: the command fails and says why
  local what=$1
  shift
  if "$@" >refusal.log 2>&1; then fail "$what: accepted"; fi
  grep -q . refusal.log || fail "$what: refused without a word"
}

# A root, and a code-signing certificate it issued, exported with its chain as a certificate
# authority delivers it; a second, unrelated one to sign with the wrong certificate.
make_certificate() {  # make_certificate NAME
  local name=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$name Test Root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$name-root.key" -out "$name-root.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$name Test Code Signing" \
    -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >code-signing.ext
  openssl x509 -req -days 2 -in "$name.csr" -CA "$name-root.pem" -CAkey "$name-root.key" \
    -CAcreateserial -extfile code-signing.ext -out "$name.pem" 2>/dev/null
  printf 'password of %s\n' "$name" >"$name.password"
  openssl pkcs12 -export -inkey "$name.key" -in "$name.pem" -certfile "$name-root.pem" \
    -passout "file:$name.password" -out "$name.p12"
}
make_certificate maker
make_certificate other
cp maker-root.pem root.pem
maker=(--cert maker.p12 --password-file maker.password)

# A small Windows program: makensis writes one from a script with nothing in it.
printf 'OutFile "%s"\nRequestExecutionLevel user\nSection\nSectionEnd\n' "$work/program.exe" \
  >program.nsi
makensis -V1 program.nsi
cp program.exe unsigned.exe

echo "== one program signed in place"
"$sign" "${maker[@]}" program.exe || fail "signing failed"
verifies program.exe || fail "the signed program does not verify: $(cat verify.log)"
verifies program.exe other-root.pem && fail "the signature verifies against another root"
"$sign" "${maker[@]}" --check-only program.exe || fail "the check refuses the signed program"

echo "== refusals leave the program as it was"
cp unsigned.exe target.exe
printf 'MZ but not a program' >not-a-program.exe
cp not-a-program.exe fake.exe
echo "not the password" >wrong.password
expect_refusal "wrong password" "$sign" --cert maker.p12 --password-file wrong.password target.exe
expect_refusal "not a program" "$sign" "${maker[@]}" fake.exe
expect_refusal "missing password file" "$sign" --cert maker.p12 target.exe
cmp -s target.exe unsigned.exe || fail "a refused signing changed the program"
cmp -s fake.exe not-a-program.exe || fail "a refused signing changed the file"
expect_refusal "check of an unsigned program" "$sign" "${maker[@]}" --check-only unsigned.exe
cp unsigned.exe by-other.exe
"$sign" --cert other.p12 --password-file other.password by-other.exe || fail "signing failed"
expect_refusal "check of a program signed by another" "$sign" "${maker[@]}" --check-only by-other.exe
ls -A | grep -q '^\.authenticode' && fail "temporary files left behind: $(ls -A)"

echo "== a time-stamp server is asked"
# No time-stamp authority here: a loopback server that records the request and answers 503 makes
# signing fail (the program stays unsigned) and shows that the URL was used.
python3 - >timestamp.port 2>/dev/null <<'PYTHON' &
import http.server, sys
class Recorder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        with open("timestamp.request", "w") as out:
            out.write(f"{self.path} {self.headers.get('Content-Type')}\n")
        self.send_response(503)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
print(server.server_address[1], flush=True)
server.serve_forever()
PYTHON
server=$!
for _ in $(seq 100); do [[ -s timestamp.port ]] && break; sleep 0.1; done
[[ -s timestamp.port ]] || fail "the time-stamp server did not start"
url="http://127.0.0.1:$(<timestamp.port)/tsa"
expect_refusal "time-stamp server answering 503" "$sign" "${maker[@]}" --timestamp-url "$url" target.exe
cmp -s target.exe unsigned.exe || fail "a failed time stamp left the program changed"
grep -qx "/tsa application/timestamp-query" timestamp.request ||
  fail "no time-stamp request seen: $(cat timestamp.request 2>/dev/null)"

echo "== the installer as the Windows build makes it"
# Stand-ins for the launcher and its loader; the uninstaller is signed as makensis writes it.
make_installer() {  # make_installer OUT LAUNCHER [SIGN_COMMAND]
  local definitions=(-DVERSION=0.2.0 "-DLAUNCHER=$2" -DLOADER="$work/unsigned.exe"
                     "-DICON=$source_dir/icons/icon.ico" "-DOUTFILE=$work/$1")
  [[ $# -lt 3 ]] || definitions+=("-DAUTHENTICODE_SIGN=$3")
  makensis -V1 -NOCD "${definitions[@]}" "$source_dir/packaging/windows/installer.nsi"
}
make_installer signed-setup.exe "$work/program.exe" \
  "'$sign' --cert '$work/maker.p12' --password-file '$work/maker.password'"
make_installer unsigned-setup.exe "$work/unsigned.exe"

minisign -G -W -s release.key -p release.pub >/dev/null
mkdir game
echo 1.0.0 >game/version.txt
publish() {  # publish INSTALLER OUT [OPTION...]
  local installer=$1 out=$2
  shift 2
  "$source_dir/tools/publish" --game game --installer "$installer" --launcher-version 0.2.0 \
    --secret-key release.key --out "$out" "$@"
}
publish signed-setup.exe release --authenticode-cert maker.p12 \
  --authenticode-password-file maker.password >publish.log 2>&1 ||
  fail "publishing with a certificate failed: $(cat publish.log)"
setup=release/SelvorLauncher_Setup.exe
verifies "$setup" || fail "the published installer does not verify: $(cat verify.log)"
minisign -V -q -p release.pub -m "$setup" || fail "the release signature does not cover the signed installer"
7z x -y -oinside "$setup" selvor-launcher.exe Uninstall.exe >/dev/null
for program in selvor-launcher.exe Uninstall.exe; do
  [[ -f inside/$program ]] || fail "$program not in the published installer"
  verifies "inside/$program" || fail "$program in the installer does not verify: $(cat verify.log)"
done

echo "== publishing refuses an installer it cannot vouch for"
expect_refusal "unsigned launcher inside" publish unsigned-setup.exe refused-1 \
  --authenticode-cert maker.p12 --authenticode-password-file maker.password
expect_refusal "signed by another certificate" publish signed-setup.exe refused-2 \
  --authenticode-cert other.p12 --authenticode-password-file other.password
expect_refusal "not a Windows program" publish not-a-program.exe refused-3 \
  --authenticode-cert maker.p12 --authenticode-password-file maker.password
expect_refusal "certificate without its password" publish signed-setup.exe refused-4 \
  --authenticode-cert maker.p12
for out in refused-1 refused-2 refused-3 refused-4; do
  [[ ! -e $out ]] || fail "a refused release was written: $out"
done

echo "== without a certificate the installer is published as it is"
publish unsigned-setup.exe plain >publish.log 2>&1 || fail "publishing failed: $(cat publish.log)"
cmp -s plain/SelvorLauncher_Setup.exe unsigned-setup.exe || fail "the installer was changed"
echo "authenticode test passed"
