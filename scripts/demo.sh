#!/usr/bin/env bash
# Runs the main job on built-in defaults: prints a sample badge end to end. It installs what
# is missing, builds what it needs (build/), then in a private spooler root starts the
# spooler service on the build's driver package and a virtual USB card printer, adds a
# queue on USB001 set double-sided with magnetic encoding, previews the badge (photo, name,
# logo, magnetic tracks 1 and 2, front and back) and prints it with cardprint through the
# card driver and the language monitor, and says where the preview and the printer's
# pictures are. As root it also prints the badge on a LAN queue: a virtual printer on
# 127.0.0.1:9100 reached through the network port monitor.
#   scripts/demo.sh [--color=auto|always|never]   (colours of the trace shown at the end)
set -euo pipefail
cd "$(dirname "$0")/.."

color=--color=auto
case "${1:-}" in
  -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  --color=*) color=$1 ;;
  *) echo "demo.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac

scripts/setup.sh
echo "demo: building in build/ (the first time takes a few minutes) ..."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orvena-spoold orvena orvena-driver-package orvena-regedit vprinter cardprint \
  cardprint-samples tracecat | sed '/^\[/d'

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

# print_card QUEUE: prints the badge on QUEUE through the card driver and follows the job
# to its end. The driver's trace channel lives only while cardprint has the driver loaded,
# so a follower waits for it and keeps what it drains in $work/renderer.trace.
print_card() {
  (until "$bin/tools/tracecat/tracecat" --color=never -f "Orvena Renderer" 2>/dev/null; do sleep 0.05; done) \
    >>"$work/renderer.trace" &
  local follower=$!
  "$bin/tools/cardprint/cardprint" -P "$1" "$work/badge.json" --timeout 120
  wait_for 10 "the driver's trace" grep -q "DrvDisablePDEV() done" "$work/renderer.trace"
  pkill -P "$follower" 2>/dev/null || true
  kill "$follower" 2>/dev/null || true
  wait "$follower" 2>/dev/null || true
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

echo "demo: spooler service in $ORVENA_ROOT (driver package $bin/driver-package)"
ORVENA_SPOOLD="$bin/platform/spooler/orvena-spoold" "$orvena" spooler start --drivers "$bin/driver-package/drivers.manifest"

# The badge: a photo, the name in black text, a logo, tracks 1 and 2; a back with a note.
cp "$bin/tools/cardprint/samples/portrait.png" "$work/"
cat >"$work/badge.json" <<'EOF'
{
  "document": "Sample badge",
  "sides": [
    {"items": [
      {"rect": [0, 0, 1004, 120], "fill": "#1F3A68"},
      {"ellipse": [860, 14, 92, 92], "fill": "#E8C020", "stroke": "#FFFFFF", "stroke_width": 4},
      {"text": "ORVENA LABS", "x": 40, "y": 30, "font": "DejaVu Sans", "size": 16, "bold": true, "color": "#FFFFFF"},
      {"image": "portrait.png", "x": 40, "y": 160, "width": 300, "height": 380},
      {"text": "Ada Example", "x": 380, "y": 200, "font": "DejaVu Sans", "size": 20, "bold": true, "color": "#000000"},
      {"text": "Card printing engineer", "x": 380, "y": 290, "font": "DejaVu Sans", "size": 11, "color": "#000000"},
      {"magnetic": 1, "data": "EXAMPLE/ADA^004217"},
      {"magnetic": 2, "data": "004217"}
    ]},
    {"items": [
      {"rect": [0, 560, 1004, 80], "fill": "#1F3A68"},
      {"text": "If found, please return to the front desk.", "x": 60, "y": 300, "font": "DejaVu Sans", "size": 9,
       "color": "#000000"}
    ]}
  ]
}
EOF
for side in front back; do
  "$bin/tools/cardprint/cardprint" --preview "$work/preview-$side.png" --side "$side" "$work/badge.json" >/dev/null
done

# setup_queue NAME PORT: a card queue printing both sides and encoding the stripe.
setup_queue() {
  "$orvena" add-printer "$1" --port "$2" --driver Solvanta
  "$orvena" settings -P "$1" --set double_sided=1 magnetic_encoding=1 >/dev/null
}
setup_queue "Orvena Card Printer" USB001
print_card "Orvena Card Printer"
if [ "$lan" = yes ]; then
  setup_queue "Orvena LAN Printer" "KPX_$lan_serial"
  print_card "Orvena LAN Printer"
fi

echo
echo "demo: the driver's trace lines of the last card (tracecat -f \"Orvena Renderer\" while it printed):"
grep -E "DrvStartDoc|DrvSendPage\(|OUTPUT|DrvEndDoc" "$work/renderer.trace" | tail -n 6
echo "demo: the language monitor's last trace lines (tracecat \"Orvena Monitor\"):"
"$bin/tools/tracecat/tracecat" "$color" "Orvena Monitor" | tail -n 8
echo
echo "demo: the badge as previewed (cardprint --preview):"
ls "$work"/preview-*.png
echo "demo: the badge as the printers printed it:"
ls "$work"/*-cards/card-*.png
