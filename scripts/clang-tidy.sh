#!/usr/bin/env bash
# clang-tidy over every source of src/ with the checks of .clang-tidy, from the compile commands of a
# build folder (CMake writes them at configure time). Any finding fails.
#   scripts/clang-tidy.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "clang-tidy.sh: $build/compile_commands.json is missing: configure the build first" >&2
    exit 2
fi
# The generated moc files need the build's autogen step to exist; building before this takes care of it.
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$PWD/src/" > "$build/clang-tidy.log" 2>&1 || {
    grep -E "(warning|error):" "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
    echo "clang-tidy found the above (whole output: $build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: no findings in src/"
