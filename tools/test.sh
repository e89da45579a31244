#!/usr/bin/env bash
# Builds the system and runs every test: the default build, the address and
# undefined-behaviour sanitizer build, and the thread-sanitizer build of the tests labelled
# "concurrency" (it builds only those and what they need); then a clang build of the
# libraries and the fuzz targets, which run for a bounded time (tools/fuzz.sh). Exits
# non-zero on the first failure. With VEK_DISCARD_BUILDS=1 (CI) a sanitizer or fuzz build
# is removed once it has passed, so that the disk holds one build at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(tools/build-jobs.sh)}"

# The default build runs last so that its summary closes the output.
presets=(tsan asan fuzz default)
[ $# -gt 0 ] && presets=("$@")

for preset in "${presets[@]}"; do
  echo "=== disk: $(df -h --output=avail . | tail -1 | tr -d ' ') free"
  if [ "$preset" = fuzz ]; then
    tools/fuzz.sh "${VEK_FUZZ_SECONDS:-60}"
  else
    echo "=== build: $preset"
    cmake --preset "$preset" -DVEK_WERROR=ON >/dev/null
    cmake --build --preset "$preset"
    echo "=== test: $preset"
    ctest --preset "$preset"
  fi
  if [ "${VEK_DISCARD_BUILDS:-0}" = 1 ] && [ "$preset" != default ]; then
    rm -rf "build/$preset"
  fi
done
