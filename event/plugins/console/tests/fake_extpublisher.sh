#!/bin/sh
# Stands in for extpublisher in the tests: $1 is the adapter configuration, $2 the module's
# name. The configuration's first line says how it behaves: "copy" copies its input to its
# output, "exit" ends at once, "hang" never reads, "stubborn" never reads and ignores
# SIGTERM, "env" shows its environment, descriptors, arguments and process group and then
# copies.
mode=$(head -n 1 "$1")
case "$mode" in
  exit) exit 3 ;;
  hang) exec sleep 600 ;;
  stubborn) trap '' TERM; exec sleep 600 ;;
  env) env; ls -l /proc/$$/fd; echo "args $1 $2"; echo "pgrp $(cut -d' ' -f5 /proc/$$/stat)"; exec cat ;;
  *) exec cat ;;
esac
