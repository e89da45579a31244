#pragma once
// The engine reads the time of day from the process clock of the platform layer, so that
// a simulated cluster running in virtual time gives the engine the same virtual time.
namespace ZelClock {

// Whole seconds since 1970-01-01 00:00:00 GMT (rounded down before 1970).
long currentGMTSeconds();

// Division and remainder rounded toward negative infinity: the remainder is in
// 0 .. divisor - 1 for a positive divisor. Day and time-of-day arithmetic needs them
// for instants before 1970 and for negative spans.
constexpr long floorDiv(long value, long divisor) {
  const long quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}
constexpr long floorMod(long value, long divisor) { return value - floorDiv(value, divisor) * divisor; }

}  // namespace ZelClock
