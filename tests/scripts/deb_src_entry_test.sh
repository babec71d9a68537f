#!/usr/bin/env bash
# The deb-src entry that scripts/setup adds, derived by scripts/deb-src-entry from sample
# apt source folders (one-line and deb822 files) in a temporary folder; apt is not run.
#
# Usage: deb_src_entry_test.sh PATH_OF_DEB_SRC_ENTRY
set -uo pipefail

entry_script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A fresh apt folder for one case.
apt_folder() {
  folder="$work/$1"
  mkdir -p "$folder/sources.list.d"
}

# expect NAME STATUS OUTPUT: runs the script for "bookworm" on the case's folder and compares
# its status and standard output.
expect() {
  local name="$1" status="$2" expected="$3" output actual_status
  output="$("$entry_script" bookworm "$folder" 2>"$work/$name.err")"
  actual_status=$?
  if [ "$actual_status" != "$status" ] || [ "$output" != "$expected" ]; then
    echo "FAIL $name: status $actual_status (expected $status)"
    echo "--- output:"; echo "$output"
    echo "--- expected:"; echo "$expected"
    echo "--- standard error:"; cat "$work/$name.err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

apt_folder debian-12-default
cat >"$folder/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
# a mirror snapshot noted by the installer
URIs: http://archive.example.org/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/example-archive-keyring.gpg

Types: deb
URIs: http://security.example.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/example-archive-keyring.gpg
SOURCES
expect debian-12-default 0 "Types: deb-src
URIs: http://archive.example.org/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/example-archive-keyring.gpg"

apt_folder one-line-with-options
cat >"$folder/sources.list" <<'LIST'
# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://security.example.org/debian-security bookworm-security main
deb-src http://old.example.org/debian buster main
  deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example.net/debian/ bookworm main non-free-firmware # nearest
LIST
expect one-line-with-options 0 "Types: deb-src
URIs: http://mirror.example.net/debian/
Suites: bookworm
Components: main non-free-firmware
Signed-By: /usr/share/keyrings/mirror.gpg"

apt_folder spaced-options-without-key
cat >"$folder/sources.list" <<'LIST'
deb [ arch=amd64 ] http://mirror.example.net/debian bookworm main
LIST
expect spaced-options-without-key 0 "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main"

apt_folder disabled-cdrom-and-flat-entries-pass
cat >"$folder/sources.list" <<'LIST'
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
LIST
cat >"$folder/sources.list.d/local.sources" <<'SOURCES'
Types: deb
URIs: http://switched-off.example.net/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: file:/srv/flat
Suites: bookworm/
SOURCES
cat >"$folder/sources.list.d/mirror.sources" <<'SOURCES'
types: deb deb-src
uris: cdrom:/media/cdrom http://mirror.example.net/debian
suites: bookworm
components: main
SOURCES
expect disabled-cdrom-and-flat-entries-pass 0 "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main"

apt_folder files-in-name-order
cat >"$folder/sources.list.d/20-debian.sources" <<'SOURCES'
Types: deb
URIs: http://archive.example.org/debian
Suites: bookworm
Components: main
SOURCES
cat >"$folder/sources.list.d/10-mirror.list" <<'LIST'
deb http://mirror.example.net/debian bookworm main
LIST
cat >"$folder/sources.list.d/30-other.list" <<'LIST'
deb http://other.example.net/debian bookworm main
LIST
cat >"$folder/sources.list.d/05-notes.txt" <<'LIST'
deb http://ignored.example.net/debian bookworm main
LIST
expect files-in-name-order 0 "Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm
Components: main"

apt_folder inline-key
cat >"$folder/sources.list.d/inline.sources" <<'SOURCES'
Types: deb
URIs: http://archive.example.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZexample
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
expect inline-key 0 "Types: deb-src
URIs: http://archive.example.org/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZexample
 -----END PGP PUBLIC KEY BLOCK-----"

apt_folder only-other-suites
cat >"$folder/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://security.example.org/debian-security
Suites: bookworm-security bookworm-updates
Components: main
SOURCES
echo "deb http://archive.example.org/debian trixie main" >"$folder/sources.list"
expect only-other-suites 1 ""
for part in 'no enabled "deb" entry for the release "bookworm"' "$folder/sources.list.d/*.sources" \
            "$folder/sources.list.d/*.list" "$folder/sources.list,"; do
  if ! grep -qF -- "$part" "$work/only-other-suites.err"; then
    echo "FAIL only-other-suites: the message does not name: $part"
    failures=$((failures + 1))
  fi
done

apt_folder nothing-configured
rmdir "$folder/sources.list.d"
expect nothing-configured 1 ""

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "every case passed"
