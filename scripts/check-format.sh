#!/usr/bin/env bash
# Checks that the C++ lines changed since a base commit follow .clang-format; the rest
# of the tree is left as it is. The base is the argument, else the merge base with
# main (origin/main, then main), else the previous commit; a clone without an earlier
# commit has nothing to compare and passes. Prints the fix as a diff and exits 1 when
# a changed line is off style (apply it with: scripts/check-format.sh | patch -p0).
#   scripts/check-format.sh [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac

if ! command -v clang-format-diff >/dev/null; then
  echo "check-format: clang-format-diff is missing; install the clang-format package (scripts/setup.sh)" >&2
  exit 2
fi

has_commit() { git rev-parse -q --verify "$1^{commit}" >/dev/null; }

base=${1:-}
if [ -z "$base" ]; then
  head=$(git rev-parse HEAD)
  for main in origin/main main; do
    if has_commit "$main" && [ "$(git rev-parse "$main")" != "$head" ]; then
      base=$(git merge-base HEAD "$main")
      break
    fi
  done
fi
if [ -z "$base" ] && has_commit HEAD~1; then base=HEAD~1; fi
if [ -z "$base" ]; then
  echo "check-format: no earlier commit to compare with; nothing to check"
  exit 0
fi

fixes=$(git diff -U0 --no-color "$base" -- '*.cpp' '*.h' | clang-format-diff -p1)
if [ -n "$fixes" ]; then
  echo "$fixes"
  echo "check-format: changed lines differ from .clang-format (see the diff above)" >&2
  exit 1
fi
echo "check-format: changed lines follow .clang-format"
