#!/usr/bin/env bash
# Runs the main job on built-in defaults: prints one card end to end. It installs what is
# missing, builds what it needs (build/), then in a private spooler root starts the spooler
# service and a virtual USB card printer, adds a queue on USB001, makes a card job from the
# sample pictures, prints it through the language monitor, follows it to its end, and says
# where the printer's picture of the card is.
#   scripts/demo.sh [--color=auto|always|never]   (colours of the trace shown at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

color=--color=auto
case "${1:-}" in
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  --color=*) color=$1 ;;
  *) echo "demo.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac

scripts/setup.sh
echo "demo: building in build/ (the first time takes a few minutes) ..."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvena-spoold orvena orvenalang vprinter cardjob tracecat | sed '/^\[/d'

bin=$PWD/build
work=$(mktemp -d /tmp/orvena-demo.XXXXXX)
export ORVENA_ROOT=$work/root ORVENA_NS=orvena-demo-$$ ORVENA_USB_DIR=$work/usb
mkdir -p "$ORVENA_ROOT" "$ORVENA_USB_DIR" "$work/cards"

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT

# wait_for SECONDS WHAT COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "demo: $what did not happen within $seconds s (files in $work)" >&2
  exit 1
}

echo "demo: virtual card printer on USB (serial A000001), pictures in $work/cards"
"$bin/tools/vprinter/vprinter" --usb --out "$work/cards" >"$work/vprinter.log" 2>&1 &
pids+=($!)
wait_for 30 "the virtual printer's start" grep -qx ready "$work/vprinter.log"

cat >"$work/drivers.manifest" <<EOF
[driver Solvanta]
renderer = liborvenadrv.so
language-monitor = OrvenaLang
[monitor OrvenaLang]
library = $bin/langmon/liborvenalang.so
EOF
echo "demo: spooler service in $ORVENA_ROOT"
"$bin/platform/spooler/orvena-spoold" --drivers "$work/drivers.manifest" >"$work/spoold.out" 2>&1 &
pids+=($!)
orvena=$bin/tools/orvena/orvena
wait_for 30 "the spooler's start" "$orvena" printers

"$orvena" add-printer "Orvena Card Printer" --port USB001 --driver Solvanta
"$bin/tools/cardjob/cardjob" tools/cardjob/samples/card-front.png tools/cardjob/samples/card-back.png \
  -o "$work/card.prn" --black-from-pure
queued=$("$orvena" print-raw -P "Orvena Card Printer" --title "sample card" "$work/card.prn")
echo "demo: $queued"
job=$(sed -n 's/^job \([0-9]*\) .*/\1/p' <<<"$queued")
"$orvena" wait "$job" --timeout 120

echo
echo "demo: the language monitor's last trace lines (tracecat \"Orvena Monitor\"):"
"$bin/tools/tracecat/tracecat" "$color" "Orvena Monitor" | tail -n 12
echo
echo "demo: the card as the printer printed it:"
ls "$work"/cards/card-*.png
