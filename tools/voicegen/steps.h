// Steps inside a sound: one sample to the next jumps by a quarter of full
// scale or more and by over three times the largest step among the eight
// samples on either side, a jump the wave itself does not make (it clicks).
// The click finder counts them; the generator mends the units that have them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voicegen {

constexpr double kInnerStep = 0.25;
constexpr double kInnerRatio = 3.0;
constexpr long kInnerNeighbours = 8;

// Whether the step into sample p (from p - 1) of x (-1..1) is such a step.
inline bool IsInnerStep(const std::vector<double>& x, long p) {
  const long size = static_cast<long>(x.size());
  if (p <= 0 || p >= size) return false;
  const double step = std::abs(x[p] - x[p - 1]);
  if (step < kInnerStep) return false;
  double around = 0;
  for (long i = std::max(1L, p - kInnerNeighbours); i <= std::min(size - 1, p + kInnerNeighbours); ++i)
    if (i != p) around = std::max(around, std::abs(x[i] - x[i - 1]));
  return step > kInnerRatio * around;
}

// The positions of every such step.
inline std::vector<size_t> InnerSteps(const std::vector<double>& x) {
  std::vector<size_t> at;
  for (long p = 1; p < static_cast<long>(x.size()); ++p)
    if (IsInnerStep(x, p)) at.push_back(static_cast<size_t>(p));
  return at;
}

inline std::vector<double> FromUnsigned8(const std::vector<uint8_t>& data) {
  std::vector<double> x(data.size());
  for (size_t i = 0; i < data.size(); ++i) x[i] = (data[i] - 128) / 128.0;
  return x;
}

// Mends unsigned 8-bit sound in place: each step is spread over a raised
// cosine across the samples around it, until none is left; the number of
// steps mended.
inline int MendInnerSteps(std::vector<uint8_t>& data) {
  constexpr long kSpread = 6;
  int mended = 0;
  for (int pass = 0; pass < 8; ++pass) {
    const std::vector<size_t> steps = InnerSteps(FromUnsigned8(data));
    if (steps.empty()) break;
    const long size = static_cast<long>(data.size());
    for (size_t s : steps) {
      const long from = std::max(0L, static_cast<long>(s) - kSpread - 1);
      const long to = std::min(size - 1, static_cast<long>(s) + kSpread);
      const double a = data[static_cast<size_t>(from)], b = data[static_cast<size_t>(to)];
      for (long i = from + 1; i < to; ++i) {
        const double t = static_cast<double>(i - from) / static_cast<double>(to - from);
        const double w = 0.5 - 0.5 * std::cos(t * 3.14159265358979);
        data[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(a + (b - a) * w));
      }
      ++mended;
    }
  }
  return mended;
}

}  // namespace voicegen
