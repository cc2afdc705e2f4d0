#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $NIMRA_BUILD_DIR) and runs each
# for a bounded time, one after the other, starting from the seed corpus in tests/fuzz-corpus/.
#
#   bash scripts/fuzz.sh                 every target for $NIMRA_FUZZ_SECONDS (default 60) each
#   bash scripts/fuzz.sh fuzz_regex 600  one target for 600 s
#
# New inputs found while fuzzing go to build-fuzz/corpus/<target>/ (the seed folder is only
# read). A finding stops the run; its input is written to build-fuzz/findings/ and the script
# fails. Reproduce one with: build-fuzz/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${NIMRA_BUILD_DIR:-build-fuzz}
seconds=${NIMRA_FUZZ_SECONDS:-60}
all=(fuzz_urlcoding fuzz_profileini fuzz_httptext fuzz_responsecookies fuzz_json fuzz_regex fuzz_expressionmodel
     fuzz_prefilter)

# clang and its runtime libraries (libFuzzer lives in libclang-rt-dev) come from Debian.
need=()
command -v clang++ >/dev/null || need+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-dev 2>/dev/null | grep -q 'install ok installed' ||
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" </dev/null
fi
bash scripts/install-deps.sh

targets=("${all[@]}")
if [ $# -ge 1 ]; then
  targets=("$1")
  [ $# -ge 2 ] && seconds=$2
fi

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIMRA_FUZZ=ON -DNIMRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --parallel "${NIMRA_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
mkdir -p "$build_dir/findings"
for t in "${targets[@]}"; do
  corpus="$build_dir/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t for ${seconds} s"
  # -max_len keeps each input small (the properties do not need big ones; the runs' limits are
  # tested with big inputs in the normal suite); -timeout flags a single slow input as a finding.
  "$build_dir/fuzz/$t" "$corpus" "$root/tests/fuzz-corpus/$t" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$build_dir/findings/$t-" -print_final_stats=1 2>&1 |
    grep -v '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' || true
  if ls "$build_dir/findings/$t-"* >/dev/null 2>&1; then
    echo "fuzz: $t has findings in $build_dir/findings" >&2
    exit 1
  fi
done
