#!/usr/bin/env bash
# Prints how many compile jobs this machine can run at once: one per processor, but no
# more than one per 1.5 GB of available memory (sanitizer builds of large test files need
# about that much each), and at least one.
set -euo pipefail
cpus=$(nproc)
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
by_memory=$(( avail_kb / 1572864 ))
jobs=$(( cpus < by_memory ? cpus : by_memory ))
echo $(( jobs < 1 ? 1 : jobs ))
