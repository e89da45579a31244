#include <iostream>

#include "dvsutils/Vendle.h"

int main(int argc, char **argv) { return runVendle(toolArguments(argc, argv), {std::cin, std::cout, std::cerr}); }
