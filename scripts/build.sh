#!/usr/bin/env bash
# Configures and builds the program and the tests into build/ (BUILD_DIR overrides).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G "Unix Makefiles" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
