#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), one after another,
# starting from its committed corpus, and prints a table: target, executions,
# executions per second, findings.
#
#   tools/fuzz.sh [SECONDS]
#
# The targets are the native build's (the one tools/test.sh native makes,
# with AddressSanitizer and UndefinedBehaviorSanitizer), built here when
# missing or out of date; the build lists them in <build>/native/fuzz_targets.txt.
# Nothing is written into the committed corpus: what a run finds goes to
# <build>/native/fuzz-run/<target>/, and inputs that crash, leak or hang to
# <build>/native/fuzz-findings/<target>/.
#
#   VEL_BUILD_DIR      build folder (default: build)
#   VEL_FUZZ_TARGETS   only the targets whose name matches this pattern (grep -E)
#   VEL_FUZZ_ARGS      more libFuzzer options, e.g. "-runs=10000000" to stop
#                      each target after that many executions (after the
#                      target's own -max_len and -dict, so they can override)
#   VEL_JOBS           build jobs (default 2)
#
# To grow a corpus after a long run, merge the run's inputs into it and keep
# only those that add coverage:
#   build/native/bin/<target> -merge=1 src/<sub>/fuzz/corpus/<target> build/native/fuzz-run/<target>
set -uo pipefail

# shellcheck source=tools/build_env.sh
. "$(dirname "$0")/build_env.sh"
DIR="$BUILD/native"
SECONDS_EACH=${1:-60}
read -r -a EXTRA <<< "${VEL_FUZZ_ARGS:-}"

if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -lt 1 ]; then
    echo "usage: tools/fuzz.sh [SECONDS]   (seconds per target, default 60)" >&2
    exit 2
fi

# The same configuration as the native test stage, with every subsystem.
mkdir -p "$BUILD"
if ! cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        "-DVEL_SUBSYSTEMS=$ALL_SUBSYSTEMS" > "$DIR.configure.log" 2>&1; then
    cat "$DIR.configure.log"
    echo "configuring the native build failed" >&2
    exit 1
fi

list="$DIR/fuzz_targets.txt"
names=()
programs=()
corpora=()
options=()
while IFS='|' read -r name program corpus option_text; do
    [ -n "$name" ] || continue
    if [ -n "${VEL_FUZZ_TARGETS:-}" ] && ! grep -Eq -- "$VEL_FUZZ_TARGETS" <<< "$name"; then continue; fi
    names+=("$name"); programs+=("$program"); corpora+=("$corpus"); options+=("$option_text")
done < "$list"
if [ ${#names[@]} = 0 ]; then
    echo "no fuzz targets (list: $list)" >&2
    exit 1
fi

echo "building ${#names[@]} fuzz targets"
if ! cmake --build "$DIR" -j "$JOBS" --target "${names[@]}" > "$DIR/fuzz-build.log" 2>&1; then
    tail -n 30 "$DIR/fuzz-build.log"
    echo "build failed (whole log: $DIR/fuzz-build.log)" >&2
    exit 1
fi

# Reads a figure from libFuzzer's final statistics ("stat::NAME: VALUE").
stat_of() { sed -n -E "s/^stat::$1: *([0-9]+).*/\\1/p" "$2" | tail -n 1; }

rows=()
status=0
for i in "${!names[@]}"; do
    name=${names[$i]} program=${programs[$i]} corpus=${corpora[$i]}
    # The target's own options (its -max_len, its dictionary) come first, so
    # that VEL_FUZZ_ARGS can override them.
    read -r -a own <<< "${options[$i]}"
    work="$DIR/fuzz-run/$name"
    findings="$DIR/fuzz-findings/$name"
    log="$DIR/fuzz-run/$name.log"
    rm -rf "$work" "$findings"
    mkdir -p "$work" "$findings"
    inputs=()
    if [ -d "$corpus" ]; then
        inputs+=("$corpus")
        echo "== $name: ${SECONDS_EACH}s from $(find "$corpus" -type f | wc -l) corpus files"
    else
        echo "== $name: ${SECONDS_EACH}s without a corpus ($corpus does not exist)"
    fi
    "$program" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=25 \
        -artifact_prefix="$findings/" "${own[@]}" "${EXTRA[@]}" "$work" "${inputs[@]}" > "$log" 2>&1
    rc=$?
    execs=$(stat_of number_of_executed_units "$log")
    rate=$(stat_of average_exec_per_sec "$log")
    found=$(find "$findings" -type f | wc -l)
    if [ "$rc" != 0 ] && [ "$found" = 0 ]; then
        found="exit $rc"  # ended abnormally without leaving an input behind
    fi
    if [ "$found" != 0 ]; then
        status=1
        echo "   finding: see $log and $findings/"
    fi
    rows+=("$name|${execs:-?}|${rate:-?}|$found")
done

echo
printf '%-32s %14s %10s %9s\n' target executions exec/s findings
for row in "${rows[@]}"; do
    IFS='|' read -r name execs rate found <<< "$row"
    printf '%-32s %14s %10s %9s\n' "$name" "$execs" "$rate" "$found"
done
exit $status
