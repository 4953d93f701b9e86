#!/usr/bin/env bash
# velmark-host apply against `vips copy` on a B4 page at 600 dpi (6071 x
# 8598 RGB): wall time and peak memory, as an uncompressed TIFF and as a
# PNG. The page is the bundled sample scaled up with libvips.
#
#   bench/host_vs_vips.sh [BUILD_DIR]      (default: build)
#
# RUNS (default 7) runs of each program per format, taken in turn (the one
# that goes first alternates), so both see the same load on a shared
# machine; the ratio of each pair is taken and their median printed, with
# the median times and the highest peaks.
#
# Both programs write the output file by its name with the saver's default
# settings: velmark-host asks libvips for the saver of the output's suffix
# with no options, as `vips copy IN OUT` does (TIFF: no compression, strips;
# PNG: zlib level 6, no filter, not interlaced). velmark-host also writes
# to a temporary file beside the output, flushes it to the disk and renames
# it into place, which `vips copy` does not. Each run starts with nothing of
# the earlier runs left to be written to the disk.
#
# Peak memory is the largest resident set (/usr/bin/time's %M). It is also
# shown above each program's peak on a 64 x 64 page, which is what the
# program and its libraries cost whatever the picture (velmark-host loads
# the module and its toolkit besides libvips).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
runs="${RUNS:-7}"
host="$build/bin/velmark-host"
sample="$build/bin/samples/comic-panel.png"
width=6071
height=8598

fail() { echo "host_vs_vips: $*" >&2; exit 1; }
command -v vips >/dev/null || fail "needs vips (Debian package libvips-tools; scripts/deps installs it)"
[ -x /usr/bin/time ] || fail "needs /usr/bin/time (Debian package time; scripts/deps installs it)"
[ -x "$host" ] || fail "$host is missing; build first (scripts/build)"
[ -f "$sample" ] || fail "$sample is missing; build first (scripts/build)"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number above 0"

work="$(mktemp -d "${TMPDIR:-/tmp}/host_vs_vips.XXXXXX")"
trap 'rm -rf "$work"' EXIT

vips thumbnail "$sample" "$work/page.v" "$width" --height "$height" --size force
vips copy "$work/page.v" "$work/page.tif"
vips copy "$work/page.v" "$work/page.png"
vips crop "$work/page.v" "$work/tiny.tif" 0 0 64 64
rm "$work/page.v"
[ "$(vipsheader -f width "$work/page.tif")x$(vipsheader -f height "$work/page.tif")" = "${width}x$height" ] ||
  fail "the page was not made at $width x $height"

export VELMARK_SEED=1977
measure_out=""
# Runs one program once; sets measure_out to "SECONDS PEAK_KIB".
measure() {
  local which="$1" in="$2" out="$3"
  rm -f "$out"
  # What earlier runs left to be written to the disk is written first: a
  # program that writes a page without flushing it (vips copy) leaves its
  # writing to the system, which would otherwise fall into the next run.
  sync
  local start end
  start=$(date +%s%N)
  if [ "$which" = vips ]; then
    /usr/bin/time -f "%M" -o "$work/peak" vips copy "$in" "$out"
  else
    /usr/bin/time -f "%M" -o "$work/peak" "$host" apply "$in" "$out" --preset demo-focus --quiet >/dev/null
  fi
  end=$(date +%s%N)
  [ -s "$out" ] || fail "$which wrote no $out"
  measure_out="$(awk -v ns=$((end - start)) 'NR == 1 { printf "%.4f %d", ns / 1e9, $1 }' "$work/peak")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -n 1; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

measure vips "$work/tiny.tif" "$work/tiny-vips.tif"
tiny_vips=${measure_out#* }
measure host "$work/tiny.tif" "$work/tiny-host.tif"
tiny_host=${measure_out#* }

image_kib=$((width * height * 3 / 1024))
mask_kib=$((width * height / 1024))
goal_kib=$(((image_kib + mask_kib) * 11 / 10))
echo "B4 page $width x $height RGB: image $(mib $image_kib), mask $(mib $mask_kib);" \
  "peak goal (image + mask + 10 %) $(mib $goal_kib)"
echo "$runs runs of each program per format, in turn; median times and ratios, highest peaks"
echo "peaks on a 64 x 64 page: vips copy $(mib "$tiny_vips"), velmark-host $(mib "$tiny_host")"

for ext in tif png; do
  : >"$work/times-vips"
  : >"$work/times-host"
  : >"$work/ratios"
  : >"$work/peaks-vips"
  : >"$work/peaks-host"
  for ((i = 0; i < runs; i++)); do
    order="vips host"
    ((i % 2 == 1)) && order="host vips"
    declare -A took=()
    for which in $order; do
      measure "$which" "$work/page.$ext" "$work/out-$which.$ext"
      took[$which]=${measure_out% *}
      echo "${measure_out% *}" >>"$work/times-$which"
      echo "${measure_out#* }" >>"$work/peaks-$which"
    done
    awk -v h="${took[host]}" -v v="${took[vips]}" 'BEGIN { printf "%.4f\n", h / v }' >>"$work/ratios"
  done
  [ "$(vipsheader -f width "$work/out-host.$ext")" = "$width" ] || fail "velmark-host wrote a page of another size"
  tv=$(median <"$work/times-vips")
  th=$(median <"$work/times-host")
  ratio=$(median <"$work/ratios")
  pv=$(largest <"$work/peaks-vips")
  ph=$(largest <"$work/peaks-host")
  goal=2
  [ "$ext" = png ] && goal=1.3
  printf '%-4s vips copy %.3f s, velmark-host %.3f s: ratio %.2f (goal <= %s; ratios %s)\n' \
    "$ext" "$tv" "$th" "$ratio" "$goal" "$(sort -g "$work/ratios" | tr '\n' ' ' | sed 's/ $//')"
  printf '     peaks: vips copy %s, velmark-host %s = %.2f x (image + mask); above the 64 x 64 peaks: %s and %s\n' \
    "$(mib "$pv")" "$(mib "$ph")" "$(awk -v p="$ph" -v i="$image_kib" -v m="$mask_kib" 'BEGIN { print p / (i + m) }')" \
    "$(mib $((pv - tiny_vips)))" "$(mib $((ph - tiny_host)))"
done
