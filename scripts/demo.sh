#!/usr/bin/env bash
# Runs the main job: installs what is missing, builds only the showcase (build/), and
# runs it: two processes trace coloured lines into the shared-memory trace channels
# and tracecat shows them.
#   scripts/demo.sh [--color=auto|always|never]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  ""|--color=*) ;;
  *) echo "demo.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac

scripts/setup.sh
echo "demo: building the showcase in build/ ..."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvena-showcase trace-demo tracecat | sed '/^\[/d'
build/tools/showcase/orvena-showcase "$@"
