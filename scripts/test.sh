#!/usr/bin/env bash
# Installs what is missing, builds the Release preset and runs every test. The options are set
# on every run, so a build folder configured otherwise still builds the tests; no tests found is
# a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset Release -DTN_BUILD_TESTS=ON -DTN_BUILD_BENCH=ON -DTN_ONLY=
cmake --build --preset Release -j "$(nproc)"
ctest --preset Release -j "$(nproc)" --no-tests=error
