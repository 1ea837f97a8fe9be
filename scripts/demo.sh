#!/usr/bin/env bash
# Installs what is missing, builds the runner and runs the built-in demo scene.
# Usage: scripts/demo.sh [OUT]   (default OUT: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-out/demo}"
scripts/install-deps.sh
cmake --preset Release -DTN_BUILD_TESTS=OFF -DTN_BUILD_BENCH=OFF
cmake --build --preset Release -j "$(nproc)" --target qtn
build/Release/app/qtn demo "$out"
