/*
 * Runs the decoder on the process's standard streams and returns its exit value.
 */
#include <cstdio>

#include "dvsutils/Plimsy.h"

int main(int argc, char **argv) { return runPlimsy(toolArguments(argc, argv), {stdin, stdout, stderr}); }
