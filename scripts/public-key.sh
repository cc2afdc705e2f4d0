#!/usr/bin/env bash
# Prints the public half of an Ed25519 private key as the 64 hex digits the build takes:
#
#   cmake -DNIMRA_UPDATE_PUBLIC_KEY=$(scripts/public-key.sh KEY) ...
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: $0 KEY" >&2
  exit 2
}
kind=$(openssl pkey -in "$1" -noout -text 2>/dev/null) || kind=
[[ $kind == "ED25519 Private-Key"* ]] || {
  echo "$0: '$1' is not an Ed25519 private key" >&2
  exit 1
}
# The DER form of the public key ends with its 32 raw bytes.
openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'
echo
