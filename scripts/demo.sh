#!/usr/bin/env bash
# Runs the main job on built-in defaults: prints one card end to end. It installs what is
# missing, builds what it needs (build/), then in a private spooler root starts the spooler
# service and a virtual USB card printer, adds a queue on USB001, makes a card job from the
# sample pictures, prints it through the language monitor, follows it to its end, and says
# where the printer's picture of the card is. As root it also prints the card on a LAN
# queue: a virtual printer on 127.0.0.1:9100 reached through the network port monitor.
#   scripts/demo.sh [--color=auto|always|never]   (colours of the trace shown at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

color=--color=auto
case "${1:-}" in
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  --color=*) color=$1 ;;
  *) echo "demo.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac

scripts/setup.sh
echo "demo: building in build/ (the first time takes a few minutes) ..."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvena-spoold orvena orvenalang kpx orvena-regedit vprinter cardjob tracecat \
  | sed '/^\[/d'

bin=$PWD/build
orvena=$bin/tools/orvena/orvena
work=$(mktemp -d /tmp/orvena-demo.XXXXXX)
export ORVENA_ROOT=$work/root ORVENA_NS=orvena-demo-$$ ORVENA_USB_DIR=$work/usb
mkdir -p "$ORVENA_ROOT" "$ORVENA_USB_DIR"

pids=()
stop_all() {
  "$orvena" spooler stop >/dev/null 2>&1 || true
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

# start_printer NAME ARGS...: a virtual card printer writing its pictures to $work/NAME.
start_printer() {
  local name=$1
  shift
  "$bin/tools/vprinter/vprinter" "$@" --out "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=($!)
  wait_for 30 "the start of the printer $name" grep -qx ready "$work/$name.log"
}

# print_card QUEUE: prints the sample card on QUEUE and follows the job to its end.
print_card() {
  local queued job
  queued=$("$orvena" print-raw -P "$1" --title "sample card" "$work/card.prn")
  echo "demo: $queued"
  job=$(sed -n 's/^job \([0-9]*\) .*/\1/p' <<<"$queued")
  "$orvena" wait "$job" --timeout 120
}

echo "demo: virtual card printer on USB (serial A000001)"
start_printer usb-cards --usb

# The LAN printer needs the presence poller's raw ICMP socket (root) and a free TCP 9100.
lan_serial=B000002
lan=no
if [ "$(id -u)" -eq 0 ] && ! (exec 3<>/dev/tcp/127.0.0.1/9100) 2>/dev/null; then
  lan=yes
  echo "demo: virtual card printer on the LAN (127.0.0.1:9100, serial $lan_serial)"
  start_printer lan-cards --tcp 127.0.0.1:9100 --serial "$lan_serial"
  echo "127.0.0.1 SOLVANTA$lan_serial" >"$work/hosts"
  export ORVENA_HOSTS=$work/hosts
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Orvena TcpMon\\Ports\\KPX_%s]\r\n' \
      "$lan_serial"
  } >"$work/kpx_port.reg"
  "$bin/platform/registry/orvena-regedit" /s "$work/kpx_port.reg"
else
  echo "demo: no LAN printer (it needs root for ICMP echo and a free TCP port 9100 on 127.0.0.1)"
fi

cat >"$work/drivers.manifest" <<EOF
[driver Solvanta]
renderer = liborvenadrv.so
language-monitor = OrvenaLang
[monitor OrvenaLang]
library = $bin/langmon/liborvenalang.so
[monitor Orvena TcpMon]
library = $bin/netport/libkpx.so
EOF
echo "demo: spooler service in $ORVENA_ROOT"
ORVENA_SPOOLD="$bin/platform/spooler/orvena-spoold" "$orvena" spooler start --drivers "$work/drivers.manifest"

"$bin/tools/cardjob/cardjob" tools/cardjob/samples/card-front.png tools/cardjob/samples/card-back.png \
  -o "$work/card.prn" --black-from-pure
"$orvena" add-printer "Orvena Card Printer" --port USB001 --driver Solvanta
print_card "Orvena Card Printer"
if [ "$lan" = yes ]; then
  "$orvena" add-printer "Orvena LAN Printer" --port "KPX_$lan_serial" --driver Solvanta
  print_card "Orvena LAN Printer"
fi

echo
echo "demo: the language monitor's last trace lines (tracecat \"Orvena Monitor\"):"
"$bin/tools/tracecat/tracecat" "$color" "Orvena Monitor" | tail -n 12
echo
echo "demo: the card as the printers printed it:"
ls "$work"/*-cards/card-*.png
