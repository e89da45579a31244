#pragma once
// Random numbers for a test from a fresh seed, which is printed and named in every failure
// of the test's scope, so that a failing run can be repeated.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

struct SeededRandom {
  SeededRandom() { std::printf("seed %u\n", seed); }
  const unsigned seed = std::random_device{}();
  testing::ScopedTrace trace{__FILE__, __LINE__, "seed " + std::to_string(seed)};
  std::mt19937 generator{seed};
};
