#!/usr/bin/env bash
# Builds the whole program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $NIMRA_BUILD_DIR) and runs every test there. LeakSanitizer is on; the
# only suppressions are leaks (scripts/lsan.supp) and reports (scripts/asan.supp) inside system
# libraries, never our code.
# Extra arguments go to ctest (for example -R tst_regexobject).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
build_dir=${NIMRA_BUILD_DIR:-build-asan}
jobs=${NIMRA_JOBS:-$(nproc)}

start=$(date +%s)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMRA_SANITIZE=ON \
  -DNIMRA_BUILD_TESTS=ON -DNIMRA_WERROR=ON >/dev/null
cmake --build "$build_dir" --parallel "$jobs"
built=$(date +%s)

export QT_QPA_PLATFORM=offscreen
# detect_leaks is on by default on x86-64 Linux; saying so keeps it on if a default changes.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=$root/scripts/asan.supp:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
status=0
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@" || status=$?
done_at=$(date +%s)
echo "sanitize: build $((built - start)) s, tests $((done_at - built)) s"
exit $status
