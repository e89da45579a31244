/*
 * Hands the command-line arguments and the three standard streams to runVendle and exits with its
 * result.
 */
#include <cstdio>

#include "dvsutils/Vendle.h"

int main(int argc, char **argv) { return runVendle(toolArguments(argc, argv), {stdin, stdout, stderr}); }
