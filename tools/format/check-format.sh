#!/usr/bin/env bash
# Checks that the C++ files changed since BASE (default HEAD~1) are written as
# .clang-format says: `clang-format --dry-run --Werror` on each of them, with
# Debian's clang-format (14). Lists each place that differs and fails when
# there is one. For CI: tools/format/check-format.sh origin/main
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
base=${1:-HEAD~1}
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }
git rev-parse --verify --quiet "$base^{commit}" >/dev/null || { echo "check-format: no commit $base" >&2; exit 2; }
# Added, copied, modified and renamed files; a deleted one has nothing to check.
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ file changed since $base"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} file(s) changed since $base are formatted"
