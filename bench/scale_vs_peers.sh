#!/usr/bin/env bash
# brimlock-scan on one hour of generated audio with --jobs 1 and with one job per core,
# then the numpy/scipy program a user would write instead (bench/peers/scan_numpy.py),
# one after another: each one's real-time factor and peak resident memory, and the
# ratios. Needs a dev build (make build) and, for the peer, python3-numpy and
# python3-scipy (installed here with apt when missing).
#   bench/scale_vs_peers.sh [BUILD_FOLDER] [HOURS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
hours=${2:-1}
scan="$build/src/cli/brimlock-scan"
[ -x "$scan" ] || { echo "no $scan: run make build first" >&2; exit 1; }
if ! /usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends \
    python3-numpy python3-scipy >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
# The example reference at the detection rate, and an hour of quiet noise with it
# every minute.
sox "$root/resources/example-reference.wav" -r 8000 -c 1 -b 16 "$work/ref.wav"
sox -n -r 8000 -c 1 -b 16 "$work/noise.wav" synth 60 whitenoise vol 0.02
sox -m "$work/noise.wav" "$work/ref.wav" "$work/minute.wav"
sox "$work/minute.wav" "$work/recording.wav" repeat $((seconds / 60 - 1))

cores=$(nproc)
# The median of RUNS runs (default 5; the peer runs once, it takes seconds): one run on a
# small machine varies by a tenth.
runs=${RUNS:-5}
run() {  # name, times, command...: prints "name median_seconds peak_kib"
  local name=$1 times=$2; shift 2
  for ((i = 0; i < times; ++i)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || [ $? -eq 1 ]
    cat "$work/time"
  done | sort -n | awk -v name="$name" '{ s[NR] = $1; m = m > $2 ? m : $2 }
    END { print name, s[int((NR + 1) / 2)], m }'
}
{
  run jobs1 "$runs" "$scan" --jobs 1 --reference "$work/ref.wav" "$work/recording.wav"
  run "jobs$cores" "$runs" "$scan" --jobs "$cores" --reference "$work/ref.wav" "$work/recording.wav"
  run numpy 1 /usr/bin/python3 "$root/bench/peers/scan_numpy.py" "$work/ref.wav" "$work/recording.wav"
} | awk -v audio="$seconds" -v cores="$cores" '
  { name[NR] = $1; secs[NR] = $2; kib[NR] = $3 }
  END {
    printf "%-10s %10s %14s %12s\n", "program", "seconds", "x real time", "peak MB"
    for (i = 1; i <= NR; ++i)
      printf "%-10s %10.2f %14.0f %12.1f\n", name[i], secs[i], audio / secs[i], kib[i] / 1024
    printf "\n--jobs %d is %.2fx --jobs 1; --jobs 1 is %.1fx and --jobs %d %.1fx the numpy/scipy program\n",
      cores, secs[1] / secs[2], secs[3] / secs[1], cores, secs[3] / secs[2]
  }'
