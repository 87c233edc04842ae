#!/usr/bin/env bash
# Set up (install what is missing, build), run every test and check the
# Debian package.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
ctest --test-dir build --output-on-failure --timeout 600
scripts/test-tsan.sh
scripts/test-package.sh
