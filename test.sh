#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test
# (the end-to-end scenarios, labelled e2e, among them); then runs the tests
# again under the address and undefined-behaviour sanitizers (skip that pass
# with KESTIVO_SKIP_ASAN=1). Each phase prints how long it took.
set -euo pipefail
cd "$(dirname "$0")"

phase() {
  local name="$1"
  shift
  local start=$SECONDS
  "$@"
  echo "test.sh: ${name} took $((SECONDS - start)) s"
}

phase setup scripts/setup
phase "configure (plain)" cmake --preset ci
phase "build (plain)" cmake --build --preset ci
phase "tests (plain)" ctest --preset ci

if [ "${KESTIVO_SKIP_ASAN:-0}" != "1" ]; then
  phase "configure (sanitizers)" cmake --preset asan
  phase "build (sanitizers)" cmake --build --preset asan
  phase "tests (sanitizers)" ctest --preset asan
fi
