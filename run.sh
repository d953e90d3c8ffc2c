#!/usr/bin/env bash
# Installs what is missing, builds, and opens the client.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup
cmake --preset default
cmake --build --preset default

# Build-time values (keys the client ships with) live in an owner-only file;
# a fresh machine starts from the placeholders in the repository.
values="${KESTIVO_BUILD_VALUES:-${XDG_CONFIG_HOME:-$HOME/.config}/kestivo/build-values.json}"
if [ ! -f "$values" ]; then
  mkdir -p "$(dirname "$values")"
  install -m 600 config/build-values.example.json "$values"
fi

exec build/bin/zuvi "$@"
