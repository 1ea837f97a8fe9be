#!/usr/bin/env bash
# Installs what is missing, builds the runner and the plug-in module it loads and runs the
# built-in demo scene. Its build folder (build/demo) is its own, so the test command's is never
# reconfigured by it.
# Usage: scripts/demo.sh [OUT]   (default OUT: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-out/demo}"
scripts/install-deps.sh
cmake --preset demo -DTN_ONLY=
cmake --build --preset demo -j "$(nproc)" --target qtn QuorvaneTornado
build/demo/app/qtn demo "$out"
