#include <iostream>

#include "dvsutils/Plimsy.h"

int main(int argc, char **argv) { return runPlimsy(toolArguments(argc, argv), {std::cin, std::cout, std::cerr}); }
