#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test;
# then runs the tests again under the address and undefined-behaviour
# sanitizers (skip that pass with KESTIVO_SKIP_ASAN=1).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake --preset ci
cmake --build --preset ci
ctest --preset ci

if [ "${KESTIVO_SKIP_ASAN:-0}" != "1" ]; then
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
fi
