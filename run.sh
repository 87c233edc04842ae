#!/usr/bin/env bash
# Set up (install what is missing, build) and start the file finder.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
exec build/app/FileFinder
