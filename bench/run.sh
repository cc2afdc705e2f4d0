#!/usr/bin/env bash
# Builds the benchmarks, makes the corpus and runs every case beside its peers:
#   bash bench/run.sh [--rounds N] [--quick]
# Not part of the tests. Tools the peers need (ripgrep, GNU time, node) are installed here when
# missing; the program's own dependencies come from scripts/install-deps.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NIMRA_BENCH_BUILD_DIR:-$root/build-bench}"

missing=()
command -v rg >/dev/null || missing+=(ripgrep)
[ -x /usr/bin/time ] || missing+=(time)
command -v node >/dev/null || missing+=(nodejs)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DNIMRA_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_findall bench_regex bench_window bench_startup -j2
if cmake --build "$build" --target help | grep 'bench_highlight' >/dev/null; then
  cmake --build "$build" --target bench_highlight -j2
fi
cmake --build "$build" --target bench_expressionmodel bench_typing bench_stalls nimra_re -j2
if cmake --build "$build" --target help | grep 'bench_trace' >/dev/null; then
  cmake --build "$build" --target bench_trace -j2
fi

python3 "$root/bench/make_corpus.py" --out "$root/bench/corpus"
exec python3 "$root/bench/run.py" --build "$build" --corpus "$root/bench/corpus" "$@"
