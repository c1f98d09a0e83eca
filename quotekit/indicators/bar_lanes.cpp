#include "quotekit/indicators/bar_lanes.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace vt_indicator {

namespace {

std::atomic<KernelPath> gKernelPath{KernelPath::lanes};

// Eight bars per step. On a machine without wide registers the compiler splits each operation into narrower
// ones; the arithmetic of every lane stays that of one bar.
constexpr size_t kLanes = 8;
typedef float FloatLanes __attribute__((vector_size(kLanes * sizeof(float))));
typedef double DoubleLanes __attribute__((vector_size(kLanes * sizeof(double))));

// Built twice: for the baseline instruction set and for machines with 256-bit registers, picked at start-up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VT_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VT_WIDE_CLONES
#endif

// One pass of the running sums: sums[i] = f32(sums[i] + closes[i - back]) for every bar i in [from, n). When
// `averages` is given, the pass completes a period and also writes averages[i] = sums[i] / divisor.
VT_WIDE_CLONES
void addTerm(float* sums, const double* closes, size_t from, size_t n, size_t back, float* averages, float divisor) {
  size_t i = from;
  for (; i + kLanes <= n; i += kLanes) {
    FloatLanes sum;
    DoubleLanes close;
    std::memcpy(&sum, sums + i, sizeof sum);
    std::memcpy(&close, closes + i - back, sizeof close);
    sum = __builtin_convertvector(__builtin_convertvector(sum, DoubleLanes) + close, FloatLanes);
    std::memcpy(sums + i, &sum, sizeof sum);
    if (averages != nullptr) {
      const FloatLanes average = sum / divisor;
      std::memcpy(averages + i, &average, sizeof average);
    }
  }
  for (; i < n; ++i) {
    sums[i] = static_cast<float>(sums[i] + closes[i - back]);
    if (averages != nullptr) averages[i] = sums[i] / divisor;
  }
}

// For every bar i in [from, n) whose window is full: the squared deviations of the `window` closes before it
// around mb[i], summed oldest first in single precision, then the bands at 2 standard deviations.
VT_WIDE_CLONES
void bandsLanes(const double* closes, const float* mb, size_t from, size_t n, size_t window, float* up,
                float* down) {
  const float count = static_cast<float>(window);
  size_t i = from;
  for (; i + kLanes <= n; i += kLanes) {
    FloatLanes middle;
    std::memcpy(&middle, mb + i, sizeof middle);
    const DoubleLanes middleWide = __builtin_convertvector(middle, DoubleLanes);
    FloatLanes sum = {};
    for (size_t back = window; back > 0; --back) {
      DoubleLanes close;
      std::memcpy(&close, closes + i - back, sizeof close);
      const FloatLanes d = __builtin_convertvector(close - middleWide, FloatLanes);
      sum = sum + d * d;
    }
    FloatLanes sd = sum / count;
    for (size_t lane = 0; lane < kLanes; ++lane) sd[lane] = std::sqrt(sd[lane]);
    const FloatLanes upper = middle + 2 * sd, lower = middle - 2 * sd;
    std::memcpy(up + i, &upper, sizeof upper);
    std::memcpy(down + i, &lower, sizeof lower);
  }
  for (; i < n; ++i) {
    float sum = 0;
    for (size_t back = window; back > 0; --back) {
      const float d = static_cast<float>(closes[i - back] - mb[i]);
      sum = sum + d * d;
    }
    const float sd = std::sqrt(sum / count);
    up[i] = mb[i] + 2 * sd;
    down[i] = mb[i] - 2 * sd;
  }
}

// out[i] = f32((closes[i] - mean) / mean x 100) with mean = average[i] in double, a mean strictly within 1e-8 of
// 0 replaced by 0.0001f, for every bar i in [from, n).
VT_WIDE_CLONES
void percentFromMeanLanes(const double* closes, const float* average, size_t from, size_t n, float* out) {
  // Four lanes: a comparison wider than the machine's registers would be taken apart lane by lane.
  typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));
  typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
  const Double4 nearZero = __builtin_convertvector(Float4{} + 0.0001f, Double4);
  size_t i = from;
  for (; i + 4 <= n; i += 4) {
    Float4 mean32;
    Double4 close;
    std::memcpy(&mean32, average + i, sizeof mean32);
    std::memcpy(&close, closes + i, sizeof close);
    Double4 mean = __builtin_convertvector(mean32, Double4);
    mean = ((mean > -1e-8) & (mean < 1e-8)) ? nearZero : mean;
    const Float4 result = __builtin_convertvector((close - mean) / mean * 100, Float4);
    std::memcpy(out + i, &result, sizeof result);
  }
  for (; i < n; ++i) {
    double mean = average[i];
    if (mean > -1e-8 && mean < 1e-8) mean = 0.0001f;
    out[i] = static_cast<float>((closes[i] - mean) / mean * 100);
  }
}

// out[i] = f32(gain x 100 / (gain + loss)) in double where gain + loss > 0, else 50, for every bar i < n.
VT_WIDE_CLONES
void shareOfGainsLanes(const float* gains, const float* losses, size_t n, float* out) {
  typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));
  typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
  const Float4 neutral = Float4{} + 50.0f;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Float4 gain32, loss32;
    std::memcpy(&gain32, gains + i, sizeof gain32);
    std::memcpy(&loss32, losses + i, sizeof loss32);
    const Double4 gain = __builtin_convertvector(gain32, Double4);
    const Double4 total = gain + __builtin_convertvector(loss32, Double4);
    const Float4 quotient = __builtin_convertvector(gain * 100 / total, Float4);
    const Float4 result = __builtin_convertvector(total > 0, Float4) != 0 ? quotient : neutral;
    std::memcpy(out + i, &result, sizeof result);
  }
  for (; i < n; ++i) {
    const double total = static_cast<double>(gains[i]) + losses[i];
    out[i] = total > 0 ? static_cast<float>(static_cast<double>(gains[i]) * 100 / total) : 50.0f;
  }
}

void averagesScalar(const double* closes, size_t n, const int32_t (&periods)[3], float* const (&out)[3]) {
  for (size_t p = 0; p < 3; ++p) {
    const int32_t period = periods[p];
    for (size_t i = 0; i < n; ++i) {
      if (static_cast<int64_t>(i) < period - 1) {
        out[p][i] = 0;
        continue;
      }
      float sum = 0;
      for (int64_t j = static_cast<int64_t>(i); j > static_cast<int64_t>(i) - period; --j) {
        sum = static_cast<float>(sum + closes[j]);
      }
      out[p][i] = sum / static_cast<float>(period);
    }
  }
}

void bandsScalar(const double* closes, const float* mb, size_t n, size_t window, float* up, float* down) {
  for (size_t i = 1; i < n; ++i) {
    const size_t first = i < window ? 0 : i - window;
    float deviations = 0;
    for (size_t j = first; j < i; ++j) {
      const float d = static_cast<float>(closes[j] - mb[i]);
      deviations = deviations + d * d;
    }
    const float sd = std::sqrt(deviations / static_cast<float>(i - first));
    up[i] = mb[i] + 2 * sd;
    down[i] = mb[i] - 2 * sd;
  }
}

}  // namespace

void setKernelPath(KernelPath path) { gKernelPath.store(path, std::memory_order_relaxed); }

KernelPath kernelPath() { return gKernelPath.load(std::memory_order_relaxed); }

void newestFirstAverages(const double* closes, size_t n, const int32_t (&periods)[3], float* const (&out)[3]) {
  if (kernelPath() == KernelPath::scalar || periods[0] < 1 || periods[0] > periods[1] || periods[1] > periods[2]) {
    averagesScalar(closes, n, periods, out);
    return;
  }
  // sums[i] holds bar i's sum of its newest `added` closes; a bar takes part once it has enough bars behind it
  // for the period being built, so every term it adds lies within the series.
  std::vector<float> sums(n, 0.0f);
  size_t added = 0;
  for (size_t p = 0; p < 3; ++p) {
    const size_t period = static_cast<size_t>(periods[p]);
    const size_t first = period - 1;
    for (size_t i = 0; i < first && i < n; ++i) out[p][i] = 0.0f;
    if (first >= n) continue;
    for (; added < period; ++added) {
      addTerm(sums.data(), closes, first, n, added, added + 1 == period ? out[p] : nullptr,
              static_cast<float>(period));
    }
  }
}

void bandDeviations(const double* closes, const float* mb, size_t n, size_t window, float* up, float* down) {
  if (kernelPath() == KernelPath::scalar || window == 0 || n <= window) {
    bandsScalar(closes, mb, n, window, up, down);
    return;
  }
  // The first `window` bars have shorter windows; they take the one-bar loop.
  bandsScalar(closes, mb, window + 1, window, up, down);
  bandsLanes(closes, mb, window + 1, n, window, up, down);
}

void percentFromMean(const double* closes, const float* average, size_t from, size_t n, float* out) {
  percentFromMeanLanes(closes, average, from, n, out);
}

void shareOfGains(const float* gains, const float* losses, size_t n, float* out) {
  if (kernelPath() == KernelPath::scalar) {
    for (size_t i = 0; i < n; ++i) {
      const double total = static_cast<double>(gains[i]) + losses[i];
      out[i] = total > 0 ? static_cast<float>(static_cast<double>(gains[i]) * 100 / total) : 50.0f;
    }
    return;
  }
  shareOfGainsLanes(gains, losses, n, out);
}

}  // namespace vt_indicator
