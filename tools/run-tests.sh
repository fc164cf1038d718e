#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test twice: in a
# normal build (g++, then clang-tidy over its compile commands) and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (clang, which also
# builds and briefly runs the fuzzers). Both compilers build with -Werror.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

tools/check-format.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
tools/check-tidy.sh build

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNHOLT_SANITIZE=ON \
  -DVARNHOLT_TESTS=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --no-tests=error

# ThreadSanitizer (clang): the driver and the tests that call it from several
# threads at once. The fuzzers' AddressSanitizer cannot be combined with it,
# so only these targets are built and run.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_SANITIZE=thread \
  -DVARNHOLT_TESTS=ON
cmake --build build-tsan -j "$jobs" --target Varnholt threads_test threads_dm_test platform_heap_log_test \
  concurrency_test locks_local_writers_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure --no-tests=error \
  -R '^(Threads|Heap\.|Log\.|SharedLogDirectory/|Modes/Concurrency\.|LocalWritersTest\.)'
