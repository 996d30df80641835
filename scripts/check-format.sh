#!/usr/bin/env bash
# Fails when a C++ file is not formatted as .clang-format says, or shellcheck finds an error in a
# shell script.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
[ ${#files[@]} -eq 0 ] || clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files formatted"
mapfile -t scripts < <(find scripts tests bench -name '*.sh' 2>/dev/null | sort)
[ ${#scripts[@]} -eq 0 ] || shellcheck --severity=error "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts without errors"
