#!/usr/bin/env bash
# Set up (install what is missing, build) and run every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
ctest --test-dir build --output-on-failure --timeout 600
scripts/test-tsan.sh
