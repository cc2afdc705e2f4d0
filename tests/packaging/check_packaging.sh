#!/usr/bin/env bash
# Checks of the desktop integration and the Debian package, one per ctest entry:
#   check_packaging.sh desktop|metainfo|install|package SOURCE_DIR BUILD_DIR
# A missing tool skips its check (exit 77) with a message saying which package brings it.
set -euo pipefail
what=$1 src=$2 build=$3
export LC_ALL=C.UTF-8

need() {
  if ! command -v "$1" >/dev/null; then
    echo "SKIP: '$1' is not installed (Debian package $2; scripts/install-deps.sh installs it)"
    exit 77
  fi
}

# Every file and link under a root, one per line, links as "path -> target", sorted.
listing() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort | while read -r f; do
    if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
  done)
}

compare_listing() {
  if ! diff -u "$src/tests/packaging/expected-files.txt" <(listing "$1"); then
    echo "FAIL: the installed files differ from tests/packaging/expected-files.txt"
    exit 1
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case $what in
desktop)
  need desktop-file-validate desktop-file-utils
  desktop-file-validate "$src"/packaging/*.desktop
  ;;
metainfo)
  need appstreamcli appstream
  appstreamcli validate --no-net "$src"/packaging/*.metainfo.xml
  ;;
install)
  # What `cmake --install` puts under the prefix, through DESTDIR into a temporary root.
  DESTDIR="$tmp/stage" cmake --install "$build" --prefix /usr >/dev/null
  compare_listing "$tmp/stage"
  # The launcher reaches the program, whose file name the start-up rename relies on.
  (cd "$tmp/stage/usr" && test -x bin/nimra-regex)
  ;;
package)
  need dpkg-shlibdeps dpkg-dev
  need fakeroot fakeroot
  need cpack cmake
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >/dev/null)
  deb=$(ls "$tmp"/out/*.deb)
  dpkg-deb -x "$deb" "$tmp/stage"
  compare_listing "$tmp/stage"
  # Nothing outside /usr.
  if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' ; then
    echo "FAIL: the package installs outside /usr"; exit 1
  fi
  # Dependencies come from the program's shared libraries.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  # Every library the program names (NEEDED) comes from a package the Depends line names.
  program=$(cd "$tmp/stage/usr" && find "$PWD/lib/nimra" -type f -name '*.exe')
  for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$program" | awk -v so="$soname" '$1 == so {print $3}')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) ||
      owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
    tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -Fxq "$owner" ||
      { echo "FAIL: $soname comes from $owner, which Depends does not name"; exit 1; }
    echo "$soname: $owner"
  done
  need lintian lintian
  # lintian may refuse to run as root without this; its verdict is what counts.
  lintian --no-tag-display-limit --allow-root "$deb" >"$tmp/lintian.txt" 2>&1 || true
  cat "$tmp/lintian.txt"
  if grep -q '^E:' "$tmp/lintian.txt"; then
    echo "FAIL: lintian reports errors"; exit 1
  fi
  ;;
*)
  echo "unknown check $what"; exit 2
  ;;
esac
echo "OK: $what"
