#!/usr/bin/env bash
# Installs what is missing, builds the Release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset Release
cmake --build --preset Release -j "$(nproc)"
ctest --preset Release -j "$(nproc)"
