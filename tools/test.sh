#!/usr/bin/env bash
# Builds the system and runs every test: the default build, the address and
# undefined-behaviour sanitizer build, and the thread-sanitizer build over the
# tests labelled "concurrency". Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

# The default build runs last so that its summary closes the output.
presets=(tsan asan default)
[ $# -gt 0 ] && presets=("$@")

for preset in "${presets[@]}"; do
  echo "=== build: $preset"
  cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  echo "=== test: $preset"
  ctest --preset "$preset"
done
