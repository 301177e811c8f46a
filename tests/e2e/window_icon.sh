#!/usr/bin/env bash
# The real program's window under Xvfb carries the program's icon: X's
# _NET_WM_ICON holds every size up to 128, and its 32 x 32 pixels are the
# installed icon's.
#
# usage: window_icon.sh ULVO SOURCE_DIR BUILD_DIR VERSION
ULVO=$1 BUILD=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display

start_program "$work/err" SDL_AUDIODRIVER=dummy
window=$(wait_for_window) || fail "no window"
[ -n "$window" ] || fail "no window"

# Each icon in the property is width, height, then width x height ARGB values.
raw=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON)
[[ "$raw" == *=* ]] || fail "the window has no _NET_WM_ICON: $raw"
sed 's/^[^=]*= *//' <<<"$raw" | tr -d ' ' | tr ',' '\n' >"$work/icon"
sizes=""
offset=0
total=$(wc -l <"$work/icon")
icon32=""
while [ "$offset" -lt "$total" ]; do
  width=$(sed -n "$((offset + 1))p" "$work/icon")
  height=$(sed -n "$((offset + 2))p" "$work/icon")
  sizes="$sizes ${width}x${height}"
  if [ "$width" = 32 ]; then icon32=$(sed -n "$((offset + 3)),$((offset + 2 + width * height))p" "$work/icon"); fi
  offset=$((offset + 2 + width * height))
done
# Up to 128: the 256 is an installed file only.
[ "$sizes" = " 16x16 32x32 48x48 64x64 128x128" ] || fail "_NET_WM_ICON holds$sizes"
expected=$(convert "$BUILD/pictures/icon-32.png" -depth 8 rgba:- | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d' |
  awk '{ v[NR % 4] = $1 } NR % 4 == 0 { printf "%.0f\n", v[0] * 16777216 + v[1] * 65536 + v[2] * 256 + v[3] }')
[ "$icon32" = "$expected" ] || fail "the 32 x 32 icon's pixels are not the program's icon"
echo "ok _NET_WM_ICON"
