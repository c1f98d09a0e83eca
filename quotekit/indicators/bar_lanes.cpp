#include "quotekit/indicators/bar_lanes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt_indicator {

namespace {

std::atomic<KernelPath> gKernelPath{KernelPath::lanes};

// Helpers inlined into the kernels below, so that they take the instructions of the set each kernel is built for.
#define VT_INLINE __attribute__((always_inline)) inline
// A lambda is a function of its own, which is inlined into its caller instead.
#define VT_INLINE_LAMBDA __attribute__((always_inline))

// Eight bars per vector: eight doubles fill the widest registers. Kernels keep several such groups in flight, since
// each group's sum goes term after term. On a machine without wide registers the compiler splits each operation
// into narrower ones; the arithmetic of every lane stays that of one bar.
constexpr size_t kLanes8 = 8;
typedef float Floats8 __attribute__((vector_size(kLanes8 * sizeof(float))));
typedef double Doubles8 __attribute__((vector_size(kLanes8 * sizeof(double))));
typedef int32_t Ints8 __attribute__((vector_size(kLanes8 * sizeof(int32_t))));
typedef float Floats16 __attribute__((vector_size(2 * kLanes8 * sizeof(float))));
typedef int32_t Ints16 __attribute__((vector_size(2 * kLanes8 * sizeof(int32_t))));

// 64 bars per block of the bands, in eight groups of eight lanes: the deviations of one bar are summed in order,
// so a group is one sum per lane, and the groups keep eight sums in flight. The running sums are checked in blocks
// of the same length.
constexpr size_t kBandGroups = 8;
constexpr size_t kBandLanes = kLanes8 * kBandGroups;

// The step a running mean over `window` bars takes at bar i >= 1: it gains closes[i] and, once the window is full,
// loses closes[i - window].
VT_INLINE double meanStep(const double* closes, size_t i, size_t window) {
  return i < window ? closes[i] : closes[i] - closes[i - window];
}

// The running mean of bars [from, to), from >= 1, continuing `sum`.
VT_INLINE void middleBand(const double* closes, size_t from, size_t to, size_t window, float& sum, float* mb) {
  for (size_t i = from; i < to; ++i) {
    sum = static_cast<float>(sum + meanStep(closes, i, window));
    mb[i] = sum / static_cast<float>(i < window ? i + 1 : window);
  }
}

// The bands of bars [from, to), from >= 1, one bar at a time, from the middle band of those bars.
VT_INLINE void bandsOneBar(const double* closes, const float* mb, size_t from, size_t to, size_t window,
                           float* bands) {
  for (size_t i = from; i < to; ++i) {
    const size_t first = i < window ? 0 : i - window;
    float deviations = 0;
    for (size_t j = first; j < i; ++j) {
      const float d = static_cast<float>(closes[j] - mb[i]);
      deviations = deviations + d * d;
    }
    const float sd = std::sqrt(deviations / static_cast<float>(i - first));
    bands[3 * i] = mb[i];
    bands[3 * i + 1] = mb[i] + 2 * sd;
    bands[3 * i + 2] = mb[i] - 2 * sd;
  }
}

// The percentage of a close from its mean, a mean strictly inside 1e-8 of 0 counting as 0.0001.
VT_INLINE float percentFromMean(double close, float average) {
  double mean = average;
  if (mean > -1e-8 && mean < 1e-8) mean = 0.0001f;
  return static_cast<float>((close - mean) / mean * 100);
}

// sums[j] = sums[j - 1] + steps32[j] in single precision for j in [from, to).
VT_INLINE void addGuesses(const float* steps32, size_t from, size_t to, float* sums) {
  float guess = sums[from - 1];
  for (size_t j = from; j < to; ++j) {
    guess = guess + steps32[j];
    sums[j] = guess;
  }
}

// The same for K sums side by side, so that their additions overlap.
template <size_t K>
VT_INLINE void addGuesses(const float* const (&steps32)[K], size_t from, size_t to, float* const (&sums)[K]) {
  // Copied, and the loop over the sums unrolled, so that the guesses stay in registers.
  const float* in[K];
  float* out[K];
  float guess[K];
#pragma GCC unroll 4
  for (size_t k = 0; k < K; ++k) {
    in[k] = steps32[k];
    out[k] = sums[k];
    guess[k] = sums[k][from - 1];
  }
  for (size_t j = from; j < to; ++j) {
#pragma GCC unroll 4
    for (size_t k = 0; k < K; ++k) {
      guess[k] = guess[k] + in[k][j];
      out[k][j] = guess[k];
    }
  }
}

// The guesses of one block, added a few at a time; the guesses stay in registers between the calls.
template <size_t K>
struct PendingGuesses {
  const float* in[K];
  float* out[K];
  float guess[K];
  size_t next, end;

  VT_INLINE PendingGuesses(const float* const (&steps32)[K], float* const (&sums)[K], size_t from, size_t to)
      : next(from), end(to) {
#pragma GCC unroll 4
    for (size_t k = 0; k < K; ++k) {
      in[k] = steps32[k];
      out[k] = sums[k];
      guess[k] = from < to ? sums[k][from - 1] : 0.0f;
    }
  }

  VT_INLINE void advance(size_t count) {
    const size_t to = std::min(next + count, end);
    for (; next < to; ++next) {
#pragma GCC unroll 4
      for (size_t k = 0; k < K; ++k) {
        guess[k] = guess[k] + in[k][next];
        out[k][next] = guess[k];
      }
    }
  }
};

// steps[i] and steps32[i] = f32(steps[i]) of a running mean over `window` bars, for bars [from, n).
VT_INLINE void meanSteps(const double* closes, size_t from, size_t n, size_t window, double* steps, float* steps32) {
  for (size_t i = from; i < std::min(window, n); ++i) {
    steps[i] = closes[i];
    steps32[i] = static_cast<float>(closes[i]);
  }
  for (size_t i = std::max(from, window); i < n; ++i) {
    const double step = closes[i] - closes[i - window];
    steps[i] = step;
    steps32[i] = static_cast<float>(step);
  }
}

// closes[j] for bars [from, to), each read from its record in `source`, `stride` bytes apart.
VT_INLINE void copyCloses(const unsigned char* source, size_t stride, size_t from, size_t to, double* closes) {
  for (size_t j = from; j < to; ++j) std::memcpy(closes + j, source + j * stride, sizeof(double));
}

// The closes of bars [next, end) copied from their records a few at a time, between the steps of a kernel: the
// records are far apart, and their reads wait on the cache while the kernel's arithmetic keeps the pipes busy.
struct CloseCopies {
  static constexpr size_t kEach = 4;
  const unsigned char* source;
  size_t stride;
  double* closes;
  size_t next, end;

  VT_INLINE void advance() {
    if (next + kEach > end) return;
#pragma GCC unroll 4
    for (size_t k = 0; k < kEach; ++k) {
      // Through a general register: the compiler would otherwise gather the four into a vector, with insertions
      // that take the vector registers and pipes the kernel needs.
      uint64_t bits;
      std::memcpy(&bits, source + (next + k) * stride, sizeof bits);
      asm("" : "+r"(bits));
      std::memcpy(closes + next + k, &bits, sizeof bits);
    }
    next += kEach;
  }

  // The closes left over once the kernel's steps are done.
  VT_INLINE void finish() {
    copyCloses(source, stride, next, end, closes);
    next = end;
  }
};

// Limits to 0..100, keeping NaN; for one value or for lanes.
template <class T>
VT_INLINE void limitToPercent(T& value) {
  const T zero = T{};
  const T hundred = zero + 100.0f;
  value = value > hundred ? hundred : (value < zero ? zero : value);
}

// A row of lanes held as N registers of type V, for the sets whose registers are narrower than the row: every
// operation goes register by register, where the compiler would take a comparison or a shuffle of the whole row
// apart lane by lane. Defined here, for every set, so that the steps below, which are defined here too, may be
// inlined together with them into each set's kernels.
template <class V, size_t N>
struct ChainParts {
  V part[N];

  VT_INLINE friend ChainParts operator+(const ChainParts& a, const ChainParts& b) {
    ChainParts r;
    for (size_t p = 0; p < N; ++p) r.part[p] = a.part[p] + b.part[p];
    return r;
  }
  VT_INLINE friend ChainParts operator-(const ChainParts& a, const ChainParts& b) {
    ChainParts r;
    for (size_t p = 0; p < N; ++p) r.part[p] = a.part[p] - b.part[p];
    return r;
  }
  VT_INLINE friend ChainParts operator*(float a, const ChainParts& b) {
    ChainParts r;
    for (size_t p = 0; p < N; ++p) r.part[p] = a * b.part[p];
    return r;
  }
  VT_INLINE friend ChainParts operator/(const ChainParts& a, float b) {
    ChainParts r;
    for (size_t p = 0; p < N; ++p) r.part[p] = a.part[p] / b;
    return r;
  }
  VT_INLINE float lane(size_t c) const { return part[c / (sizeof(V) / sizeof(float))][c % (sizeof(V) / sizeof(float))]; }
  VT_INLINE void setLane(size_t c, float value) {
    part[c / (sizeof(V) / sizeof(float))][c % (sizeof(V) / sizeof(float))] = value;
  }
};

template <class V, size_t N>
VT_INLINE void limitToPercent(ChainParts<V, N>& value) {
  for (size_t p = 0; p < N; ++p) limitToPercent(value.part[p]);
}

// One bar of the convergence-divergence smoothing; state: short, long, signal. The same expressions serve one bar
// and sixteen lanes, so that both round alike. The lanes keep the difference and the signal only: the bar is one
// expression of the two, computed afterwards over whole rows of bars (convergenceBars), which saves a transpose.
struct ConvergenceStep {
  static constexpr size_t kState = 3;
  static constexpr size_t kLaneOutputs = 2;
  float shortPeriod, longPeriod, signalPeriod;

  template <class T>
  VT_INLINE void operator()(T (&state)[kState], T close, T (&out)[3]) const {
    state[0] = (2 * close + (shortPeriod - 1) * state[0]) / (shortPeriod + 1);
    state[1] = (2 * close + (longPeriod - 1) * state[1]) / (longPeriod + 1);
    const T diff = state[0] - state[1];
    state[2] = (2 * diff + (signalPeriod - 1) * state[2]) / (signalPeriod + 1);
    out[0] = diff;
    out[1] = state[2];
    macdBar(diff, state[2], out[2]);
  }

  // Closes up to this size keep every sum finite, so no NaN arises.
  float inputLimit() const {
    return FLT_MAX / (4 * (std::max({shortPeriod, longPeriod, signalPeriod}) + 1));
  }

  template <class T>
  static VT_INLINE void macdBar(T diff, T signal, T& bar) {
    bar = 2 * (diff - signal);
  }
};

// One bar of the stochastic smoothing; state: the stored (limited) K and D.
struct StochasticStep {
  static constexpr size_t kState = 2;
  static constexpr size_t kLaneOutputs = 3;
  float m1, m2;

  // K and D stay within 0..100 from any finite RSV, and J is then finite or infinite, never NaN.
  float inputLimit() const { return FLT_MAX; }

  template <class T>
  VT_INLINE void operator()(T (&state)[kState], T rsv, T (&out)[3]) const {
    const T k = (rsv + (m1 - 1) * state[0]) / m1;
    const T d = (k + (m2 - 1) * state[1]) / m2;
    state[0] = k;
    state[1] = d;
    out[2] = 3 * k - 2 * d;
    limitToPercent(state[0]);
    limitToPercent(state[1]);
    limitToPercent(out[2]);
    out[0] = state[0];
    out[1] = state[1];
  }
};

template <class Step>
void chainOneBar(const Step& step, const float* in, size_t from, size_t to, float (&state)[Step::kState],
                 float* const (&out)[3]) {
  for (size_t i = from; i < to; ++i) {
    float values[3];
    step(state, in[i], values);
    for (size_t o = 0; o < 3; ++o) out[o][i] = values[o];
  }
}

// The comparison of std::max (std::min), for one value or for lanes; through references, since a wide vector
// returned by value changes the calling convention between the sets.
template <bool kLargest, class T>
VT_INLINE void keepExtreme(T& extreme, const T& earlier) {
  extreme = kLargest ? (extreme < earlier ? earlier : extreme) : (earlier < extreme ? earlier : extreme);
}

// Window extremes through blocks of `window` values: a running extreme from each block's start (forward) and one to
// each block's end (backward) answer any window with one comparison.
template <bool kLargest>
void extremesByBlocks(const float* values, size_t n, size_t window, float* out) {
  auto best = [](float a, float b) { return kLargest ? (a < b ? b : a) : (b < a ? b : a); };
  const auto backward = std::make_unique_for_overwrite<float[]>(n);  // written whole before it is read
  for (size_t start = 0; start < n; start += window) {
    const size_t end = std::min(start + window, n);
    out[start] = values[start];
    for (size_t i = start + 1; i < end; ++i) out[i] = best(out[i - 1], values[i]);
    backward[end - 1] = values[end - 1];
    for (size_t i = end - 1; i-- > start;) backward[i] = best(backward[i + 1], values[i]);
  }
  for (size_t i = window - 1; i < n; ++i) out[i] = best(backward[i + 1 - window], out[i]);
}

// Up to this window the passes of one comparison per bar cost less than the blocks' three serial scans.
constexpr size_t kLongestShiftedWindow = 16;

void averagesScalar(const double* closes, size_t from, size_t n, const int32_t (&periods)[3],
                    float* const (&out)[3]) {
  for (size_t p = 0; p < 3; ++p) {
    const int32_t period = periods[p];
    for (size_t i = from; i < n; ++i) {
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

void bandsScalar(const unsigned char* source, size_t stride, size_t n, size_t window, float* bands) {
  const auto closeList = std::make_unique_for_overwrite<double[]>(n);  // written whole before it is read
  copyCloses(source, stride, 0, n, closeList.get());
  const double* const closes = closeList.get();
  std::vector<float> mb(n);
  float sum = static_cast<float>(closes[0]);
  mb[0] = bands[0] = bands[1] = bands[2] = sum;
  middleBand(closes, 1, n, window, sum, mb.data());
  bandsOneBar(closes, mb.data(), 1, n, window, bands);
}

// The guessed state of a recurrence before a bar, from a caller's closure: `call(context, at, state)`.
template <size_t K>
struct StateGuess {
  void (*call)(const void* context, size_t at, float (&state)[K]);
  const void* context;

  void operator()(size_t at, float (&state)[K]) const { call(context, at, state); }
};

template <size_t K, class Guess>
StateGuess<K> stateGuess(const Guess& guess) {
  return {[](const void* context, size_t at, float (&state)[K]) { (*static_cast<const Guess*>(context))(at, state); },
          &guess};
}

// The kernels of one instruction set.
struct Kernels {
  KernelIsa isa;
  size_t (*averages)(const unsigned char* source, size_t stride, size_t n, const int32_t (&periods)[3], double* closes,
                     float* const (&out)[3]);
  void (*bands)(const unsigned char* source, size_t stride, size_t n, size_t window, float* bands);
  void (*percentFromRunningMeans)(const double* closes, size_t n, const size_t (&windows)[3], float* records);
  void (*shareOfGains)(const float* gains, const float* losses, size_t n, float* out);
  void (*highs)(const float* values, size_t n, size_t window, float* out);
  void (*lows)(const float* values, size_t n, size_t window, float* out);
  bool (*convergenceChunks)(const ConvergenceStep& step, const StateGuess<3>& guess, const float* in, size_t n,
                            const float (&first)[3], size_t warmup, float* const (&out)[3]);
  bool (*stochasticChunks)(const StochasticStep& step, const StateGuess<2>& guess, const float* in, size_t n,
                           const float (&first)[2], size_t warmup, float* const (&out)[3]);
  void (*convergenceBars)(const float* diff, const float* signal, size_t from, size_t n, float* bar);
  void (*weighedDeviations)(const float* values, const float* const (&weights)[3], size_t count, float reference,
                            double (&sums)[3]);
};

}  // namespace

// The kernels are built for each instruction set a machine may have: the baseline of the architecture, and on
// x86-64 the sets with 256-bit and 512-bit registers. Each build lives in a namespace of its own, compiled for its
// set alone: the functions it defines take the set's instructions, while what it calls from outside (the standard
// library's templates, the one-bar loops) keeps the baseline, so nothing of a wider set leaks into code that runs
// on every machine. No product is ever fused into a sum in this library (the one fused operation multiplies by one,
// which is exact), so every set rounds alike. Sanitizer builds and other compilers build the baseline only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VT_KERNEL_SETS 1
#else
#define VT_KERNEL_SETS 0
#endif

namespace isa_baseline {
namespace {
constexpr KernelIsa kIsa = KernelIsa::baseline;
constexpr size_t kNativeFloats = 16 / sizeof(float);
#include "quotekit/indicators/bar_lanes_kernels.inc"
}  // namespace
}  // namespace isa_baseline

#if VT_KERNEL_SETS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace isa_avx2 {
namespace {
constexpr KernelIsa kIsa = KernelIsa::avx2;
constexpr size_t kNativeFloats = 32 / sizeof(float);
#include "quotekit/indicators/bar_lanes_kernels.inc"
}  // namespace
}  // namespace isa_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace isa_avx512 {
namespace {
constexpr KernelIsa kIsa = KernelIsa::avx512;
constexpr size_t kNativeFloats = 64 / sizeof(float);
#include "quotekit/indicators/bar_lanes_kernels.inc"
}  // namespace
}  // namespace isa_avx512
#pragma GCC pop_options
#endif

namespace {

bool machineHas(KernelIsa isa) {
  switch (isa) {
    case KernelIsa::baseline: return true;
#if VT_KERNEL_SETS
    case KernelIsa::avx2: return __builtin_cpu_supports("avx2");
    case KernelIsa::avx512: return __builtin_cpu_supports("avx512f");
#else
    case KernelIsa::avx2:
    case KernelIsa::avx512: return false;
#endif
  }
  return false;
}

const Kernels& kernelsFor(KernelIsa isa) {
  switch (isa) {
#if VT_KERNEL_SETS
    case KernelIsa::avx512: return isa_avx512::kKernels;
    case KernelIsa::avx2: return isa_avx2::kKernels;
#endif
    default: return isa_baseline::kKernels;
  }
}

KernelIsa widestOfMachine() {
  for (KernelIsa isa : {KernelIsa::avx512, KernelIsa::avx2}) {
    if (machineHas(isa)) return isa;
  }
  return KernelIsa::baseline;
}

std::atomic<const Kernels*> gKernels{&kernelsFor(widestOfMachine())};

const Kernels& kernels() { return *gKernels.load(std::memory_order_relaxed); }

// A smoothing whose state is, but for rounding, a linear function of its inputs: rows 0 and 1 are exponential
// averages of the inputs, which keep kept[0] and kept[1] of each new input; row 2 averages mix[0] x row 0 +
// mix[1] x row 1 alike with kept[2]. Every row starts at its input's value on the first bar.
struct LinearSmoothing {
  double kept[3];
  double mix[2];

  bool operator==(const LinearSmoothing&) const = default;
};

// Estimates of the state of a linear smoothing before a bar, from the inputs before it: each row weighs the last
// `window` inputs as its recurrence does, the older ones lumped onto the oldest of them (as if the smoothing had
// started there). Summed around the latest input, whose deviations are small enough that their rounding stays far
// below the last place of the inputs, the estimate is within a few units in the last place of the single-precision
// state, whose own roundings keep it from the exact averages; from there the lanes need far fewer bars to merge to
// the last bit than from the previous input, which is off by a bar's move.
class SmoothingGuesses {
 public:
  // The weights depend on the smoothing alone, and a series is computed again and again with the same periods:
  // `last`, which a caller keeps per thread, holds the last ones made.
  static const SmoothingGuesses& of(const LinearSmoothing& smoothing, SmoothingGuesses& last) {
    if (last.window_ == 0 || !(last.smoothing_ == smoothing)) last = SmoothingGuesses(smoothing);
    return last;
  }

  SmoothingGuesses() = default;

  // The rows before bar `at` (>= 1) of `inputs`.
  void operator()(const float* inputs, size_t at, double (&rows)[3]) const {
    const size_t count = std::min(window_, at);
    const float reference = inputs[at - 1];
    double sums[3];
    const size_t skip = window_ - count + 1, row = window_ + 1;
    const float* const weights = weights_.data();
    kernels().weighedDeviations(inputs + at - count + 1,
                                {weights + skip, weights + row + skip, weights + 2 * row + skip}, count - 1, reference,
                                sums);
    const double oldest = static_cast<double>(inputs[at - count]) - reference;
    const double* const lumped = lumped_.data() + count;
    const double totals[3] = {1, 1, smoothing_.mix[0] + smoothing_.mix[1]};
    for (size_t m = 0; m < 3; ++m) rows[m] = totals[m] * reference + (sums[m] + lumped[m * row] * oldest);
  }

 private:
  explicit SmoothingGuesses(const LinearSmoothing& smoothing)
      : smoothing_(smoothing), window_(windowFor(std::min({smoothing.kept[0], smoothing.kept[1], smoothing.kept[2]}))),
        weights_(3 * (window_ + 1)), lumped_(3 * (window_ + 1)) {
    // Row m of weights_ holds the weights of inputs newest last (the newest at window_ - 1); at k in row m of
    // lumped_ is what the inputs older than the k - 1 newest weigh together.
    const size_t row = window_ + 1;
    const double* const kept = smoothing.kept;
    const double totals[3] = {1, 1, smoothing.mix[0] + smoothing.mix[1]};
    double weight[3] = {kept[0], kept[1], 0};
    double sums[3] = {0, 0, 0};
    for (size_t k = 0; k < window_; ++k) {
      for (size_t m = 0; m < 3; ++m) lumped_[m * row + k + 1] = totals[m] - sums[m];
      if (k + 1 == window_) break;
      // Row 2 weighs an input by its weight in every mix that row has averaged.
      weight[2] = kept[2] * (smoothing.mix[0] * weight[0] + smoothing.mix[1] * weight[1]) + (1 - kept[2]) * weight[2];
      for (size_t m = 0; m < 3; ++m) {
        const float stored = static_cast<float>(weight[m]);
        weights_[m * row + window_ - 1 - k] = stored;
        sums[m] += stored;
      }
      weight[0] *= 1 - kept[0];
      weight[1] *= 1 - kept[1];
    }
  }

  // The weight of an input falls below the last place of single precision after about 16 / kept inputs; the inputs
  // before the newest are a whole number of the sixteen lanes that weigh them.
  static size_t windowFor(double leastKept) {
    constexpr size_t kLanes = 16;
    const size_t older = static_cast<size_t>(16 / leastKept);
    return (older + kLanes - 1) / kLanes * kLanes + 1;
  }

  LinearSmoothing smoothing_ = {};
  size_t window_ = 0;
  std::vector<float> weights_;
  std::vector<double> lumped_;
};

// Enough bars for a guess to merge into the true state to the last bit, with room to spare; a chunk whose guess has
// not merged costs its bars again on the one-bar loop. Measured from the weighted sums over random walks, flat and
// noisy series and tiny and huge prices: the convergence-divergence state merged within 6 of the longest period
// (5.3 for all but one chunk in a thousand), K and D within 15 of the longer smoothing (9.4). Series that jump
// between levels many orders of magnitude apart merge later, and are computed again.
size_t warmupFor(size_t warmup, float longestPeriod, float barsPerPeriod) {
  return warmup != 0 ? warmup : static_cast<size_t>(barsPerPeriod * longestPeriod);
}

}  // namespace

void setKernelPath(KernelPath path) { gKernelPath.store(path, std::memory_order_relaxed); }

KernelPath kernelPath() { return gKernelPath.load(std::memory_order_relaxed); }

bool setKernelIsa(KernelIsa isa) {
  if (!machineHas(isa)) return false;
  gKernels.store(&kernelsFor(isa), std::memory_order_relaxed);
  return true;
}

KernelIsa kernelIsa() { return kernels().isa; }

KernelIsa widestKernelIsa() { return widestOfMachine(); }

const char* kernelIsaName(KernelIsa isa) {
  switch (isa) {
    case KernelIsa::baseline: return "baseline";
    case KernelIsa::avx2: return "avx2";
    case KernelIsa::avx512: return "avx512";
  }
  return "unknown";
}

void newestFirstAverages(const void* firstClose, size_t stride, size_t n, const int32_t (&periods)[3],
                         float* const (&out)[3]) {
  const auto* const source = static_cast<const unsigned char*>(firstClose);
  if (kernelPath() == KernelPath::scalar || periods[0] < 1 || periods[0] > periods[1] || periods[1] > periods[2] ||
      periods[2] > 1000) {
    const auto closes = std::make_unique_for_overwrite<double[]>(n);  // written whole before it is read
    copyCloses(source, stride, 0, n, closes.get());
    averagesScalar(closes.get(), 0, n, periods, out);
    return;
  }
  // The lanes sum every bar from bar 0 on, over zeros before it; the bars before a whole period then take 0.
  const size_t zeros = static_cast<size_t>(periods[2]) - 1;
  const auto closeList = std::make_unique_for_overwrite<double[]>(zeros + n);  // written whole before it is read
  std::fill(closeList.get(), closeList.get() + zeros, 0.0);
  double* const closes = closeList.get() + zeros;
  const size_t done = kernels().averages(source, stride, n, periods, closes, out);
  for (size_t p = 0; p < 3; ++p) std::fill(out[p], out[p] + std::min(done, static_cast<size_t>(periods[p]) - 1), 0.0f);
  averagesScalar(closes, done, n, periods, out);
}

void bollingerBands(const void* firstClose, size_t stride, size_t n, size_t window, float* bands) {
  if (n == 0) return;
  const auto* const source = static_cast<const unsigned char*>(firstClose);
  if (kernelPath() == KernelPath::scalar || window == 0 || n <= window) {
    bandsScalar(source, stride, n, window, bands);
    return;
  }
  kernels().bands(source, stride, n, window, bands);
  // Only a middle that is infinite or NaN lets a NaN into the bands, and a running sum that meets an infinity or a
  // NaN stays so to the last bar. Where two NaN meet, which one the result carries depends on the order the compiler
  // gives the operands, for one bar and for lanes alike, so such a series is computed again on the one-bar loop.
  if (!std::isfinite(bands[3 * (n - 1)])) bandsScalar(source, stride, n, window, bands);
}

void percentFromRunningMeans(const double* closes, size_t n, const size_t (&windows)[3], float* records) {
  if (n < 2) return;
  if (kernelPath() == KernelPath::lanes && std::find(windows, windows + 3, size_t{0}) == windows + 3) {
    kernels().percentFromRunningMeans(closes, n, windows, records);
    return;
  }
  float sums[3];
  for (float& sum : sums) sum = static_cast<float>(closes[0]);
  for (size_t i = 1; i < n; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      sums[k] = static_cast<float>(sums[k] + meanStep(closes, i, windows[k]));
      records[3 * i + k] = percentFromMean(closes[i], sums[k] / static_cast<float>(std::min(i + 1, windows[k])));
    }
  }
}

void windowHighs(const float* values, size_t n, size_t window, float* out, bool inBlocks) {
  if (!inBlocks && kernelPath() == KernelPath::lanes && window <= kLongestShiftedWindow) {
    kernels().highs(values, n, window, out);
  } else {
    extremesByBlocks<true>(values, n, window, out);
  }
}

void windowLows(const float* values, size_t n, size_t window, float* out, bool inBlocks) {
  if (!inBlocks && kernelPath() == KernelPath::lanes && window <= kLongestShiftedWindow) {
    kernels().lows(values, n, window, out);
  } else {
    extremesByBlocks<false>(values, n, window, out);
  }
}

void shareOfGains(const float* gains, const float* losses, size_t n, float* out) {
  if (kernelPath() == KernelPath::scalar) {
    for (size_t i = 0; i < n; ++i) {
      const double total = static_cast<double>(gains[i]) + losses[i];
      out[i] = total > 0 ? static_cast<float>(static_cast<double>(gains[i]) * 100 / total) : 50.0f;
    }
    return;
  }
  kernels().shareOfGains(gains, losses, n, out);
}

void convergenceDivergence(const float* closes32, size_t n, const float (&periods)[3], float* diff, float* signal,
                           float* bar, size_t warmup) {
  const ConvergenceStep step{periods[0], periods[1], periods[2]};
  const float first[3] = {n > 0 ? closes32[0] : 0.0f, n > 0 ? closes32[0] : 0.0f, 0.0f};
  const size_t warmupBars = warmupFor(warmup, std::max({periods[0], periods[1], periods[2]}), 7);
  // Both averages and the signal of their difference.
  const LinearSmoothing smoothing{{2.0 / (periods[0] + 1), 2.0 / (periods[1] + 1), 2.0 / (periods[2] + 1)}, {1, -1}};
  thread_local SmoothingGuesses last;
  auto guess = [&](size_t at, float (&state)[3]) {
    double rows[3];
    SmoothingGuesses::of(smoothing, last)(closes32, at, rows);
    for (size_t m = 0; m < 3; ++m) state[m] = static_cast<float>(rows[m]);
  };
  const Kernels& lanes = kernels();
  if (lanes.convergenceChunks(step, stateGuess<3>(guess), closes32, n, first, warmupBars, {diff, signal, bar})) {
    lanes.convergenceBars(diff, signal, 1, n, bar);
  }
}

void stochasticSmoothing(const float* rsv, size_t n, float m1, float m2, float* k, float* d, float* j,
                         size_t warmup) {
  const StochasticStep step{m1, m2};
  const float first[2] = {n > 0 ? k[0] : 0.0f, n > 0 ? d[0] : 0.0f};
  // K of the RSV and D of K; K and D stay within 0..100 on RSV within it, where the limits leave them linear.
  const LinearSmoothing smoothing{{1.0 / m1, 1.0 / m1, 1.0 / m2}, {1, 0}};
  thread_local SmoothingGuesses last;
  auto guess = [&](size_t at, float (&state)[2]) {
    double rows[3];
    SmoothingGuesses::of(smoothing, last)(rsv, at, rows);
    state[0] = static_cast<float>(rows[0]);
    state[1] = static_cast<float>(rows[2]);
    limitToPercent(state[0]);
    limitToPercent(state[1]);
  };
  kernels().stochasticChunks(step, stateGuess<2>(guess), rsv, n, first, warmupFor(warmup, std::max(m1, m2), 18),
                             {k, d, j});
}

}  // namespace vt_indicator
