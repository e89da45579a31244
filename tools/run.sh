#!/usr/bin/env bash
# Builds the system and starts a simulated cluster on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

echo "The simulated cluster (dorvd) is not built yet: there is nothing to start."
echo "What exists so far is the platform base layer and its tests (tools/test.sh)."
exit 1
