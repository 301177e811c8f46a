#!/usr/bin/env bash
# What `cmake --install` puts where a Linux desktop finds it: the program, its
# desktop entry (valid), its icon at every size desktops ask for, each its own
# drawing at that size, and its man page.
#
# usage: install.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
SOURCE=$2 BUILD=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

desktop-file-validate "$SOURCE/packaging/ulvo.desktop" >"$work/validate" 2>&1 ||
  fail "ulvo.desktop: $(cat "$work/validate")"
[ ! -s "$work/validate" ] || fail "ulvo.desktop: $(cat "$work/validate")"
echo "ok desktop entry"

cmake --install "$BUILD" --prefix "$work/prefix" >/dev/null
share=$work/prefix/share
[ -x "$work/prefix/bin/ulvo" ] || fail "no bin/ulvo"
[ -x "$work/prefix/libexec/ulvo/ulvo-sound-probe" ] || fail "no libexec/ulvo/ulvo-sound-probe"
[ -f "$share/applications/ulvo.desktop" ] || fail "no desktop entry"
[ -f "$share/man/man1/ulvo.1" ] || fail "no man page"
icon=$(sed -n 's/^Icon=//p' "$share/applications/ulvo.desktop")
previous=""
for size in 16 32 48 64 128 256; do
  file=$share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$file" ] || fail "no $size x $size icon"
  [ "$(identify -format '%wx%h' "$file")" = "${size}x${size}" ] || fail "$file is $(identify -format '%wx%h' "$file")"
  # Drawn at its own size, not scaled from the next smaller one: scaling that
  # one up would not give the same pixels.
  if [ -n "$previous" ]; then
    convert "$previous" -filter point -resize "${size}x${size}!" "$work/scaled.png"
    differing=$(compare -metric AE "$file" "$work/scaled.png" null: 2>&1 || true)
    [ "${differing%% *}" -gt 0 ] || fail "the $size x $size icon is the smaller one scaled up"
  fi
  # 16 colours at most, no smoothing between them.
  colours=$(identify -format '%k' "$file")
  [ "$colours" -le 16 ] || fail "the $size x $size icon has $colours colours"
  previous=$file
done
echo "ok installed files"
