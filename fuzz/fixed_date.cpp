// Every target's calendar: the local time the programs take for their run
// stamp and dates (through localtime_r, which nothing else in a target
// calls) is always 1 January 2000, 00:00:00. What a target does with an
// input then does not depend on when it runs, so a run from a fixed seed
// repeats. The fuzzer's own clocks are untouched.
#include <ctime>

extern "C" std::tm* localtime_r(const std::time_t*, std::tm* result) {
  *result = std::tm{};
  result->tm_mday = 1;
  result->tm_year = 100;
  result->tm_isdst = -1;
  return result;
}
