#!/usr/bin/env bash
# Builds the whole project and runs every test with CTest.
#   scripts/test.sh              the normal build (build/)
#   scripts/test.sh --sanitize   the AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

case "${1:-}" in
  "") dir=build; flags=() ;;
  --sanitize) dir=build-asan; flags=(-DORVENA_SANITIZE=ON -DORVENA_BENCH=OFF) ;;
  -h|--help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
# A parameterised test names its cases itself (PrintTo or a name generator); gtest's byte
# dump of a parameter is unreadable and, with pointers inside, differs from run to run.
if unnamed=$(ctest --test-dir "$dir" -N | grep -- '-byte object <'); then
  echo "test.sh: parameterised tests without readable case names (give them a PrintTo):" >&2
  echo "$unnamed" | head -5 >&2
  exit 1
fi
# Outside libraries that keep process-wide state until exit are named in the suppressions.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/cmake/lsan-suppressions.txt
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600 && exit 0
# LeakSanitizer's own tracer can crash at a process's exit while other threads end ("Tracer
# caught signal 11": a fault of the sanitizer runtime, not a leak and not the test). When
# every failure of the sanitizer run can be that crash, those tests run once more, alone.
[ "$dir" = build-asan ] || exit 1
temp="$dir/Testing/Temporary"
failed=$(grep -c . "$temp/LastTestsFailed.log" || true)
tracer=$(grep -c "^Tracer caught signal" "$temp/LastTest.log" || true)
if [ "$failed" -eq 0 ] || [ "$failed" -gt "$tracer" ]; then exit 1; fi
echo "test.sh: $failed failure(s) with LeakSanitizer's tracer crash; running them again" >&2
ctest --test-dir "$dir" --output-on-failure --rerun-failed --timeout 600
