#!/usr/bin/env bash
# The libFuzzer targets of fuzz/, built in their own folder by `make fuzz-build`.
#
#   fuzz.sh regression BUILD            every target over its committed corpus, once per file
#   fuzz.sh run BUILD SECONDS [TARGET]  each target (or one) explores for SECONDS, one after the
#                                       other, over a copy of its corpus kept in BUILD/fuzz-work/
#
# A crash or a round trip that came back different stops with the input saved in
# BUILD/fuzz-work/artifacts/TARGET/; fix the library, add a table case to the tests, and commit the
# input into fuzz/corpus/TARGET/ so the regression pass keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:?usage: fuzz.sh regression|run BUILD [SECONDS] [TARGET]}
build=${2:?usage: fuzz.sh regression|run BUILD [SECONDS] [TARGET]}
corpus=fuzz/corpus
targets=()
for dir in "$corpus"/*/; do
    targets+=("$(basename "$dir")")
done
# Memory errors stop the run; leaks in a target that ends normally are not its finding.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen

case "$mode" in
regression)
    start=$(date +%s%N)
    total=0
    for t in "${targets[@]}"; do
        files=("$corpus/$t"/*)
        "$build/fuzz/fuzz-$t" -runs=1 "${files[@]}" >"$build/fuzz-$t.log" 2>&1 || {
            cat "$build/fuzz-$t.log"
            echo "fuzz regression: fuzz-$t fails on its corpus" >&2
            exit 1
        }
        total=$((total + ${#files[@]}))
        printf 'fuzz-%-20s %3d inputs\n' "$t" "${#files[@]}"
    done
    ms=$((($(date +%s%N) - start) / 1000000))
    printf 'fuzz regression: %d inputs of %d targets passed in %d.%03d s\n' "$total" "${#targets[@]}" \
        $((ms / 1000)) $((ms % 1000))
    ;;
run)
    seconds=${3:-180}
    [ $# -ge 4 ] && [ -n "$4" ] && targets=("$4")
    failed=()
    for t in "${targets[@]}"; do
        work="$build/fuzz-work/corpus/$t"
        artifacts="$build/fuzz-work/artifacts/$t/"
        mkdir -p "$work" "$artifacts"
        cp -n "$corpus/$t"/* "$work"/
        dict=()
        [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
        echo "== fuzz-$t for $seconds s"
        "$build/fuzz/fuzz-$t" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$artifacts" "$work" 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==|SUMMARY|Round trip|  (expected|actual))' || true
        if compgen -G "$artifacts*" >/dev/null; then
            echo "fuzz-$t found a failing input: $(ls "$artifacts")" >&2
            failed+=("$t")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failing inputs in $build/fuzz-work/artifacts/ of: ${failed[*]}" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: fuzz.sh regression|run BUILD [SECONDS] [TARGET]" >&2
    exit 2
    ;;
esac
