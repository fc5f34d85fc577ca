#!/usr/bin/env bash
# Builds and runs the spooler comparison benchmark: RAW jobs side by side through
# orvena-spoold (network port monitor kpx) and a private cupsd (raw queue), both to a
# TCP sink on loopback, with the job rates, first-byte latencies and the verdict.
# Installs what is missing (scripts/setup.sh), builds a release build in build-bench/
# (or $BUILD_DIR), and passes every argument to the tool (see --help). Run as root.
#   scripts/bench-spooler-vs-cups.sh [--jobs N] [--paced N] [--warmup N] [--size BYTES] ...
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    echo
    ;;
esac

build=${BUILD_DIR:-$PWD/build-bench}
scripts/setup.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  # -O2: GCC 12 at -O3 raises a false -Wrestrict in std::string code, and warnings are errors.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVENA_BENCH=ON \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
fi
cmake --build "$build" --target spooler-vs-cups | sed '/^\[/d'
exec "$build/platform/spooler/bench/spooler-vs-cups" "$@"
