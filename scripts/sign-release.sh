#!/usr/bin/env bash
# Prints the update manifest of a release, signed with the maker's Ed25519 key:
#
#   scripts/sign-release.sh FILE VERSION KEY [URL] > NimraVer.txt
#
# FILE is the new program file, VERSION the version text it is published as (the program
# compares it byte by byte with its own), KEY the private key file made with
# `openssl genpkey -algorithm ed25519`. URL is where FILE will be downloaded from; without it,
# the file's name under /Sondex/ on $NIMRA_UPDATE_HOST. The signature covers VERSION, a line
# feed and the bytes of FILE, so the file cannot be published under another version.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 FILE VERSION KEY [URL]" >&2
  exit 2
}
[ $# -ge 3 ] && [ $# -le 4 ] || usage
file=$1
version=$2
key=$3
host=${NIMRA_UPDATE_HOST:-http://nimra.update.invalid}
case $host in http://* | https://*) ;; *) host=http://$host ;; esac
url=${4:-${host%/}/Sondex/$(basename "$file")}

fail() {
  echo "$0: $*" >&2
  exit 1
}
[ -f "$file" ] && [ -r "$file" ] || fail "cannot read the release file '$file'"
[ -r "$key" ] || fail "cannot read the key file '$key'"
# The manifest is percent-decoded and loses every "?" before it is read: the texts must come
# through that unchanged, and must need no JSON escapes.
[[ $version =~ ^[0-9A-Za-z._+-]+$ ]] || fail "version '$version': use letters, digits and . _ + - only"
# The program turns the address into GBK before it percent-encodes it: only ASCII names the
# same file on every server.
[[ $url =~ ^https?://[!-~]+$ && ! $url =~ [?%\"\\] ]] ||
  fail "url '$url': must begin with http:// or https:// and hold only ASCII, without spaces, ?, %, \" or \\"
command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
kind=$(openssl pkey -in "$key" -noout -text 2>/dev/null) || kind=
[[ $kind == "ED25519 Private-Key"* ]] ||
  fail "'$key' is not an Ed25519 private key (openssl genpkey -algorithm ed25519 -out KEY)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf '%s\n' "$version"
  cat "$file"
} >"$work/message"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/message" -out "$work/signature"
# Checked with the public half before anything is printed.
openssl pkey -in "$key" -pubout -out "$work/public.pem"
openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$work/message" \
  -sigfile "$work/signature" >/dev/null || fail "the signature does not verify"

signature=$(od -An -v -tx1 "$work/signature" | tr -d ' \n')
sha256=$(sha256sum "$file" | cut -d ' ' -f 1)
printf '{"name":"Nimra正则调试","version":"%s","url":"%s","sha256":"%s","signature":"%s"}\n' \
  "$version" "$url" "$sha256" "$signature"
