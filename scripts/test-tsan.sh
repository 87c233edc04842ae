#!/usr/bin/env bash
# Builds the tests of the threaded parts (the thread timer and the search's
# look-ahead) with ThreadSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFINDER_TSAN=ON >/dev/null
cmake --build build-tsan --target ThreadTimerObject_test LookAhead_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure --timeout 600 -R 'ThreadTimer|LookAhead'
