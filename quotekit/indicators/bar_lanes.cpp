#include "quotekit/indicators/bar_lanes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vt_indicator {

namespace {

std::atomic<KernelPath> gKernelPath{KernelPath::lanes};

// Built three times: for the baseline instruction set and for machines with 256-bit and 512-bit registers, picked
// at start-up. No product is ever fused into a sum in this library (the one fused operation multiplies by one,
// which is exact), so every build rounds alike. A kernel whose build for 512-bit registers differs (VT_WIDE_ONLY,
// called where the machine has them) is cloned for the other two (VT_NARROW_CLONES).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VT_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#define VT_NARROW_CLONES __attribute__((target_clones("avx2", "default")))
#define VT_WIDE_ONLY __attribute__((target("avx512f")))
#else
#define VT_WIDE_CLONES
#define VT_NARROW_CLONES
#endif

// Helpers inlined into the builds above, so that they take the instructions of the build that calls them.
#define VT_INLINE __attribute__((always_inline)) inline
// A lambda is a function of its own, which the builds above do not clone: it is inlined into its caller instead.
#define VT_INLINE_LAMBDA __attribute__((always_inline))

// Eight bars per vector: eight doubles fill the widest registers. Kernels keep several such groups in flight, since
// each group's sum goes term after term. On a machine without wide registers the compiler splits each operation
// into narrower ones; the arithmetic of every lane stays that of one bar.
constexpr size_t kLanes8 = 8;
typedef float Floats8 __attribute__((vector_size(kLanes8 * sizeof(float))));
typedef double Doubles8 __attribute__((vector_size(kLanes8 * sizeof(double))));
typedef int64_t Bits8 __attribute__((vector_size(kLanes8 * sizeof(int64_t))));
typedef int32_t Ints8 __attribute__((vector_size(kLanes8 * sizeof(int32_t))));
typedef float Floats16 __attribute__((vector_size(2 * kLanes8 * sizeof(float))));
typedef int32_t Ints16 __attribute__((vector_size(2 * kLanes8 * sizeof(int32_t))));

// A double rounded to single precision (to nearest, ties to even) and kept as a double, by integer operations on
// its bits: they are cheaper than the two conversions. Exact for values that round to 0 or to a normal single
// (magnitude from 2^-126 up to FLT_MAX); see sumsStayNormal().
VT_INLINE void roundToSingle(Doubles8& value) {
  constexpr int64_t kDropped = 29;  // 52 - 23 fraction bits
  const Bits8 bits = (Bits8)value;
  const Bits8 evenBit = (bits >> kDropped) & 1;
  const Bits8 belowHalf = bits + ((int64_t{1} << (kDropped - 1)) - 1);
  value = (Doubles8)((belowHalf + evenBit) & ~((int64_t{1} << kDropped) - 1));
}

// Whether every rounded sum of up to a thousand of these closes is 0 or a normal single: closes of one sign, each
// 0 or of a magnitude within 2^-100..2^100, give sums at least as large as their largest term and far below
// FLT_MAX. Read from the bits, so that the loop runs several closes at a time: an exponent within the range (which
// leaves out infinities and NaN) and the sign.
VT_WIDE_CLONES
bool sumsStayNormal(const double* closes, size_t n) {
  constexpr uint64_t kMagnitude = ~uint64_t{0} >> 1;
  constexpr uint64_t kLowest = 1023 - 100, kExponents = 200;
  uint64_t outOfRange = 0, anyPositive = 0, anyNegative = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t bits;
    std::memcpy(&bits, closes + i, sizeof bits);
    const uint64_t nonZero = (bits & kMagnitude) != 0;
    outOfRange |= nonZero & (((bits & kMagnitude) >> 52) - kLowest >= kExponents);
    anyNegative |= nonZero & (bits >> 63);
    anyPositive |= nonZero & ((bits >> 63) ^ 1);
  }
  return outOfRange == 0 && (anyNegative & anyPositive) == 0;
}

// The moving averages of bars [from, n), each of which has periods[2] - 1 bars before it, 64 bars at a time in
// eight groups: one sum per lane gains the closes newest first, rounded at every term, and is divided as it
// completes a period. Returns the end of the bars done (n, or `from` when there are too few bars for a block).
constexpr size_t kAverageGroups = 8;

VT_WIDE_CLONES
size_t averagesLanes(const double* closes, size_t from, size_t n, const int32_t (&periods)[3],
                     float* const (&out)[3]) {
  constexpr size_t kBlock = kLanes8 * kAverageGroups;
  if (n < from + kBlock) return from;
  // The last block ends at the last bar and computes some bars a second time, to the same values.
  for (size_t i = from; i < n; i = i + 2 * kBlock <= n ? i + kBlock : (i + kBlock < n ? n - kBlock : n)) {
    Doubles8 sum[kAverageGroups] = {};
    size_t back = 0;
    for (size_t p = 0; p < 3; ++p) {
      const size_t period = static_cast<size_t>(periods[p]);
      for (; back < period; ++back) {
#pragma GCC unroll 8
        for (size_t g = 0; g < kAverageGroups; ++g) {
          Doubles8 close;
          std::memcpy(&close, closes + i + g * kLanes8 - back, sizeof close);
          sum[g] += close;
          roundToSingle(sum[g]);
        }
      }
#pragma GCC unroll 8
      for (size_t g = 0; g < kAverageGroups; ++g) {
        const Floats8 average = __builtin_convertvector(sum[g], Floats8) / static_cast<float>(period);
        std::memcpy(out[p] + i + g * kLanes8, &average, sizeof average);
      }
    }
  }
  return n;
}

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

// Sixteen records of (middle, upper, lower) at `records`: the three lists interleaved, each third stored as it is
// made (an array of the three copied at once would go through the stack and wait on its own stores). kWide: two
// permutes of sixteen lanes per third, the first taking the middles and the uppers (lanes 16..31 of a permute are
// its second operand), the second the lowers; otherwise eight lanes at a time, since a narrower build would take
// the permutes of sixteen apart lane by lane.
template <bool kWide>
VT_INLINE void storeRecords(const Floats16& middle, const Floats16& upper, const Floats16& lower, float* records) {
  if constexpr (kWide) {
    const Floats16 first =
        __builtin_shuffle(__builtin_shuffle(middle, upper, Ints16{0, 16, 0, 1, 17, 0, 2, 18, 0, 3, 19, 0, 4, 20, 0, 5}),
                          lower, Ints16{0, 1, 16, 3, 4, 17, 6, 7, 18, 9, 10, 19, 12, 13, 20, 15});
    std::memcpy(records, &first, sizeof first);
    const Floats16 second = __builtin_shuffle(
        __builtin_shuffle(middle, upper, Ints16{21, 0, 6, 22, 0, 7, 23, 0, 8, 24, 0, 9, 25, 0, 10, 26}), lower,
        Ints16{0, 21, 2, 3, 22, 5, 6, 23, 8, 9, 24, 11, 12, 25, 14, 15});
    std::memcpy(records + 2 * kLanes8, &second, sizeof second);
    const Floats16 third = __builtin_shuffle(
        __builtin_shuffle(middle, upper, Ints16{0, 11, 27, 0, 12, 28, 0, 13, 29, 0, 14, 30, 0, 15, 31, 0}), lower,
        Ints16{26, 1, 2, 27, 4, 5, 28, 7, 8, 29, 10, 11, 30, 13, 14, 31});
    std::memcpy(records + 4 * kLanes8, &third, sizeof third);
  } else {
    typedef int32_t Lanes __attribute__((vector_size(kLanes8 * sizeof(int32_t))));
    const Floats8 halves[2][3] = {
        {__builtin_shufflevector(middle, middle, 0, 1, 2, 3, 4, 5, 6, 7),
         __builtin_shufflevector(upper, upper, 0, 1, 2, 3, 4, 5, 6, 7),
         __builtin_shufflevector(lower, lower, 0, 1, 2, 3, 4, 5, 6, 7)},
        {__builtin_shufflevector(middle, middle, 8, 9, 10, 11, 12, 13, 14, 15),
         __builtin_shufflevector(upper, upper, 8, 9, 10, 11, 12, 13, 14, 15),
         __builtin_shufflevector(lower, lower, 8, 9, 10, 11, 12, 13, 14, 15)}};
    for (size_t half = 0; half < 2; ++half) {
      const Floats8 &m = halves[half][0], &u = halves[half][1], &l = halves[half][2];
      float* const out = records + 3 * kLanes8 * half;
      const Floats8 first =
          __builtin_shuffle(__builtin_shuffle(m, u, Lanes{0, 8, 0, 1, 9, 0, 2, 10}), l, Lanes{0, 1, 8, 3, 4, 9, 6, 7});
      std::memcpy(out, &first, sizeof first);
      const Floats8 second = __builtin_shuffle(__builtin_shuffle(m, u, Lanes{0, 3, 11, 0, 4, 12, 0, 5}), l,
                                               Lanes{10, 1, 2, 11, 4, 5, 12, 7});
      std::memcpy(out + kLanes8, &second, sizeof second);
      const Floats8 third = __builtin_shuffle(__builtin_shuffle(m, u, Lanes{13, 0, 6, 14, 0, 7, 15, 0}), l,
                                              Lanes{0, 13, 2, 3, 14, 5, 6, 15});
      std::memcpy(out + 2 * kLanes8, &third, sizeof third);
    }
  }
}

// Whether any lane holds a bit: the lanes folded onto lane 0.
VT_INLINE bool anyBit(Ints8 bits) {
  bits |= __builtin_shuffle(bits, Ints8{4, 5, 6, 7, 0, 1, 2, 3});
  bits |= __builtin_shuffle(bits, Ints8{2, 3, 0, 1, 6, 7, 4, 5});
  bits |= __builtin_shuffle(bits, Ints8{1, 0, 3, 2, 5, 4, 7, 6});
  return bits[0] != 0;
}

// close - middle in double for eight bars. The build for 512-bit registers (kWide) takes it as close x 1 - middle
// in one fused multiply-subtract: the product is exact, so it rounds as the subtraction does, zeros and infinities
// included, and it runs on the multipliers, which the terms otherwise leave half idle while the subtraction, the
// conversion and the sum queue for the adders. (Series whose middles meet a NaN are computed on the one-bar loop.)
// A build without the instruction would call a library function per lane instead.
template <bool kWide>
VT_INLINE void deviation(const Doubles8& close, const Doubles8& middle, Doubles8& difference) {
  if constexpr (kWide) {
    for (size_t lane = 0; lane < kLanes8; ++lane) difference[lane] = __builtin_fma(close[lane], 1.0, -middle[lane]);
  } else {
    difference = close - middle;
  }
}

// The bands of the block of bars starting at i (i >= window): the squared deviations of the `window` closes before
// each bar around its middle band, summed oldest first in single precision.
// `pending` adds a few guesses of a later block at each term, so that their chain runs while the terms do.
template <bool kWide, class Pending>
VT_INLINE void bandBlock(const double* closes, const float* mb, size_t i, size_t window, float* bands,
                         Pending& pending) {
  Floats8 sum[kBandGroups] = {};
  Doubles8 middleWide[kBandGroups];
#pragma GCC unroll 8
  for (size_t g = 0; g < kBandGroups; ++g) {
    Floats8 middle;
    std::memcpy(&middle, mb + i + g * kLanes8, sizeof middle);
    middleWide[g] = __builtin_convertvector(middle, Doubles8);
  }
  for (size_t back = window; back > 0; --back) {
    pending.advance(4);
#pragma GCC unroll 8
    for (size_t g = 0; g < kBandGroups; ++g) {
      Doubles8 close;
      std::memcpy(&close, closes + i + g * kLanes8 - back, sizeof close);
      Doubles8 difference;
      deviation<kWide>(close, middleWide[g], difference);
      const Floats8 d = __builtin_convertvector(difference, Floats8);
      sum[g] = sum[g] + d * d;
    }
  }
  // Two groups at a time: the divider takes the quotients and square roots of sixteen lanes in about the time it
  // takes eight.
#pragma GCC unroll 4
  for (size_t g = 0; g < kBandGroups; g += 2) {
    Floats16 sd = __builtin_shufflevector(sum[g], sum[g + 1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    sd = sd / static_cast<float>(window);
    for (size_t lane = 0; lane < 2 * kLanes8; ++lane) sd[lane] = std::sqrt(sd[lane]);
    // The middles read again rather than kept: the terms need the registers.
    Floats16 middle;
    std::memcpy(&middle, mb + i + g * kLanes8, sizeof middle);
    storeRecords<kWide>(middle, middle + 2 * sd, middle - 2 * sd, bands + 3 * (i + g * kLanes8));
  }
}

// Whether every bar of [i, i + kBandLanes) holds f32(sums[j - 1] + steps[j]), bit for bit, the addition in double.
VT_INLINE bool blockChecks(const double* steps, const float* sums, size_t i) {
  Ints8 differences = {};
#pragma GCC unroll 8
  for (size_t group = 0; group < kBandGroups; ++group) {
    const size_t j = i + group * kLanes8;
    Floats8 previous, guessed;
    Doubles8 step;
    std::memcpy(&previous, sums + j - 1, sizeof previous);
    std::memcpy(&guessed, sums + j, sizeof guessed);
    std::memcpy(&step, steps + j, sizeof step);
    const Floats8 exact = __builtin_convertvector(__builtin_convertvector(previous, Doubles8) + step, Floats8);
    differences |= (Ints8)exact ^ (Ints8)guessed;
  }
  return !anyBit(differences);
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

// Makes bars [from, to) hold f32(sums[j - 1] + steps[j]), the addition in double, given that bar from - 1 does;
// returns the first bar that changed, or `to`.
VT_INLINE size_t checkGuesses(const double* steps, const float* steps32, size_t from, size_t to, float* sums) {
  if (to - from == kBandLanes && blockChecks(steps, sums, from)) return to;
  size_t changed = to;
  for (size_t j = from; j < to; ++j) {
    const float exact = static_cast<float>(sums[j - 1] + steps[j]);
    if (std::bit_cast<uint32_t>(exact) == std::bit_cast<uint32_t>(sums[j])) continue;
    sums[j] = exact;
    changed = std::min(changed, j);
    addGuesses(steps32, j + 1, to, sums);
  }
  return changed;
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

// K running sums rounded to single precision at every bar, sums[k][j] = f32(sums[k][j - 1] + steps[k][j]) with the
// addition in double, for bars [first, n) given bar first - 1, in blocks of kBandLanes bars. Each bar is first
// added in single precision (steps32[k][j] = f32(steps[k][j])), which takes a fraction of the time of the double
// addition and its two conversions, and checked against the double addition from the bar before it a block at a
// time, two blocks behind the additions so that the sums are in memory by then. A wrong bar (a step whose rounding
// to single precision tips the sum over a rounding boundary, a few bars in a thousand) takes the checked value, and
// the bars after it are added again. `checked(start, end, mended, pending)` is then called with the block's bars, in
// order, the first of them that the check changed (`end` if none), and the additions of a later block, which it may
// advance as it goes so that their chain overlaps its own work; what it leaves is added after it. When it is called,
// the sums of the next block are all added and changed no more but by its own check.
template <size_t K, class Checked>
VT_INLINE void roundedSums(const double* const (&steps)[K], const float* const (&steps32)[K], size_t first, size_t n,
                           float* const (&sums)[K], Checked checked) {
  constexpr size_t kLag = 2;
  auto start = [&](size_t block) { return first + block * kBandLanes; };
  auto end = [&](size_t block) { return std::min(first + (block + 1) * kBandLanes, n); };
  const size_t blocks = (n - first + kBandLanes - 1) / kBandLanes;
  for (size_t block = 0; block < blocks + kLag; ++block) {
    const bool guessing = block < blocks;
    if (block >= kLag && block - kLag < blocks) {
      const size_t done = block - kLag;
      size_t mended = end(done);
      for (size_t k = 0; k < K; ++k) {
        const size_t changed = checkGuesses(steps[k], steps32[k], start(done), end(done), sums[k]);
        if (changed < end(done) && done + 1 < blocks) {
          addGuesses(steps32[k], start(done + 1), end(std::min(block - 1, blocks - 1)), sums[k]);
        }
        mended = std::min(mended, changed);
      }
      PendingGuesses<K> pending(steps32, sums, guessing ? start(block) : n, guessing ? end(block) : n);
      checked(start(done), end(done), mended, pending);
      pending.advance(kBandLanes);
    } else if (guessing) {
      PendingGuesses<K> pending(steps32, sums, start(block), end(block));
      pending.advance(kBandLanes);
    }
  }
}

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

// The guesses of a later block, and the copying of the closes of bars [next, end) from their records, a few of
// each at every term of the deviations: the records are far apart, and their reads wait on the cache while the
// terms keep the arithmetic busy.
struct GuessesAndCopies {
  static constexpr size_t kCopies = 4;
  PendingGuesses<1>& guesses;
  const unsigned char* source;
  size_t stride;
  double* closes;
  size_t next, end;

  VT_INLINE void advance(size_t count) {
    guesses.advance(count);
    if (next + kCopies <= end) {
#pragma GCC unroll 4
      for (size_t k = 0; k < kCopies; ++k) {
        // Through a general register: the compiler would otherwise gather the four into a vector, with insertions
        // that take the vector registers and pipes the terms need.
        uint64_t bits;
        std::memcpy(&bits, source + (next + k) * stride, sizeof bits);
        asm("" : "+r"(bits));
        std::memcpy(closes + next + k, &bits, sizeof bits);
      }
      next += kCopies;
    }
  }

  // The closes left over once the terms are done.
  VT_INLINE void finish() {
    copyCloses(source, stride, next, end, closes);
    next = end;
  }
};

template <bool kWide>
VT_INLINE void bandsKernel(const unsigned char* source, size_t stride, size_t n, size_t window, float* bands) {
  // Left uninitialised: every entry read is written first. sums[window] holds the sum of the bar before `first`.
  const auto closes = std::make_unique_for_overwrite<double[]>(n);
  const auto mb = std::make_unique_for_overwrite<float[]>(n);
  const auto steps = std::make_unique_for_overwrite<double[]>(n);
  const auto steps32 = std::make_unique_for_overwrite<float[]>(n);
  const auto sums = std::make_unique_for_overwrite<float[]>(n);
  const size_t first = window + 1;  // the first bar with a whole window before it
  // The closes and the steps of the running mean of the first three blocks now; those of each later block while
  // the deviations of the block three before it are summed, one block before its guesses need its steps.
  constexpr size_t kAhead = 3;
  const size_t early = std::min(n, first + kAhead * kBandLanes);
  copyCloses(source, stride, 0, early, closes.get());
  float sum = static_cast<float>(closes[0]);
  mb[0] = bands[0] = bands[1] = bands[2] = sum;
  middleBand(closes.get(), 1, first, window, sum, mb.get());
  bandsOneBar(closes.get(), mb.get(), 1, first, window, bands);
  meanSteps(closes.get(), first, early, window, steps.get(), steps32.get());
  sums[window] = sum;
  const float divisor = static_cast<float>(window);
  float* const sumList[1] = {sums.get()};
  // Then the deviations of each checked block, which overlap the additions of the blocks after it. The last block
  // ends at the last bar and computes some bars a second time, to the same values. The middles of a block are
  // divided a block ahead, from its sums as added, so that the divider is done with them before the block's terms
  // need them; those that its check mends are divided again. Bars [first, divided) have theirs.
  size_t divided = first;
  roundedSums<1>({steps.get()}, {steps32.get()}, first, n, sumList,
                 [&](size_t start, size_t end, size_t mended, PendingGuesses<1>& pending) VT_INLINE_LAMBDA {
    const size_t ahead = std::min(start + kAhead * kBandLanes, n), aheadEnd = std::min(ahead + kBandLanes, n);
    GuessesAndCopies work{pending, source, stride, closes.get(), ahead, aheadEnd};
    const size_t next = std::min(end + kBandLanes, n);
    for (size_t i = std::max(start, std::min(mended, divided)); i < next; ++i) mb[i] = sums[i] / divisor;
    divided = next;
    if (end - start == kBandLanes) {
      bandBlock<kWide>(closes.get(), mb.get(), start, window, bands, work);
    } else if (n >= first + kBandLanes) {
      bandBlock<kWide>(closes.get(), mb.get(), n - kBandLanes, window, bands, work);
    } else {
      bandsOneBar(closes.get(), mb.get(), start, n, window, bands);
    }
    work.finish();
    meanSteps(closes.get(), ahead, aheadEnd, window, steps.get(), steps32.get());
  });
}

VT_NARROW_CLONES
void bandsLanes(const unsigned char* source, size_t stride, size_t n, size_t window, float* bands) {
  bandsKernel<false>(source, stride, n, window, bands);
}

#ifdef VT_WIDE_ONLY
VT_WIDE_ONLY
void bandsLanesWide(const unsigned char* source, size_t stride, size_t n, size_t window, float* bands) {
  bandsKernel<true>(source, stride, n, window, bands);
}
#endif

template <size_t K>
VT_INLINE void meansLanes(const double* closes, size_t n, const size_t* windows, float* const* means) {
  const auto steps = std::make_unique_for_overwrite<double[]>(K * n);
  const auto steps32 = std::make_unique_for_overwrite<float[]>(K * n);
  const auto sums = std::make_unique_for_overwrite<float[]>(K * n);
  const double* stepLists[K];
  const float* stepLists32[K];
  float* sumLists[K];
  for (size_t k = 0; k < K; ++k) {
    meanSteps(closes, 1, n, windows[k], steps.get() + k * n, steps32.get() + k * n);
    stepLists[k] = steps.get() + k * n;
    stepLists32[k] = steps32.get() + k * n;
    sumLists[k] = sums.get() + k * n;
    sumLists[k][0] = means[k][0] = static_cast<float>(closes[0]);
  }
  roundedSums<K>(stepLists, stepLists32, 1, n, sumLists,
                 [&](size_t start, size_t end, size_t, PendingGuesses<K>&) VT_INLINE_LAMBDA {
    for (size_t k = 0; k < K; ++k) {
      const size_t full = std::clamp(windows[k], start, end);
      for (size_t i = start; i < full; ++i) means[k][i] = sumLists[k][i] / static_cast<float>(i + 1);
      const float divisor = static_cast<float>(windows[k]);
      for (size_t i = full; i < end; ++i) means[k][i] = sumLists[k][i] / divisor;
    }
  });
}

VT_WIDE_CLONES
void oneMeanLanes(const double* closes, size_t n, const size_t* windows, float* const* means) {
  meansLanes<1>(closes, n, windows, means);
}

VT_WIDE_CLONES
void twoMeansLanes(const double* closes, size_t n, const size_t* windows, float* const* means) {
  meansLanes<2>(closes, n, windows, means);
}

VT_WIDE_CLONES
void threeMeansLanes(const double* closes, size_t n, const size_t* windows, float* const* means) {
  meansLanes<3>(closes, n, windows, means);
}

// records[3 x i + k] = f32((closes[i] - mean) / mean x 100) with mean = averages[k][i] in double, a mean strictly
// within 1e-8 of 0 replaced by 0.0001f, for every bar i in [from, n).
VT_WIDE_CLONES
void percentFromMeansLanes(const double* closes, const float* const (&averages)[3], size_t from, size_t n,
                           float* records) {
  // Four lanes: a comparison wider than the machine's registers would be taken apart lane by lane.
  typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));
  typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
  typedef int32_t Int4 __attribute__((vector_size(4 * sizeof(int32_t))));
  const Double4 nearZero = __builtin_convertvector(Float4{} + 0.0001f, Double4);
  size_t i = from;
  for (; i + 4 <= n; i += 4) {
    Double4 close;
    std::memcpy(&close, closes + i, sizeof close);
    Float4 result[3];
    for (size_t k = 0; k < 3; ++k) {
      Float4 mean32;
      std::memcpy(&mean32, averages[k] + i, sizeof mean32);
      Double4 mean = __builtin_convertvector(mean32, Double4);
      mean = ((mean > -1e-8) & (mean < 1e-8)) ? nearZero : mean;
      result[k] = __builtin_convertvector((close - mean) / mean * 100, Float4);
    }
    // Four records of three: a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
    const Float4 interleaved[3] = {
        __builtin_shuffle(__builtin_shuffle(result[0], result[1], Int4{0, 4, 0, 1}), result[2], Int4{0, 1, 4, 3}),
        __builtin_shuffle(__builtin_shuffle(result[0], result[1], Int4{5, 0, 2, 6}), result[2], Int4{0, 5, 2, 3}),
        __builtin_shuffle(__builtin_shuffle(result[0], result[1], Int4{0, 3, 7, 0}), result[2], Int4{6, 1, 2, 7}),
    };
    for (size_t part = 0; part < 3; ++part) std::memcpy(records + 3 * i + 4 * part, &interleaved[part], sizeof(Float4));
  }
  for (; i < n; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      double mean = averages[k][i];
      if (mean > -1e-8 && mean < 1e-8) mean = 0.0001f;
      records[3 * i + k] = static_cast<float>((closes[i] - mean) / mean * 100);
    }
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

// Window extremes of sixteen bars at a time: their extremes are kept in one register and compared with the values
// one bar further back at each step, so that each value is loaded from nearby memory and each result stored once.
// The comparison of std::max (std::min), for one value or for lanes; through references, since a wide vector
// returned by value changes the calling convention between the builds.
template <bool kLargest, class T>
VT_INLINE void keepExtreme(T& extreme, const T& earlier) {
  extreme = kLargest ? (extreme < earlier ? earlier : extreme) : (earlier < extreme ? earlier : extreme);
}

template <bool kLargest>
VT_INLINE void extremesByShifts(const float* values, size_t n, size_t window, float* out) {
  const size_t full = std::min(window - 1, n);  // bars whose window reaches back to bar 0
  for (size_t i = 0; i < full; ++i) {
    float extreme = values[i];
    for (size_t shift = 1; shift <= i; ++shift) keepExtreme<kLargest>(extreme, values[i - shift]);
    out[i] = extreme;
  }
  // The last group ends at the last bar and computes some bars a second time, to the same values.
  for (size_t i = full; i < n; i = i + 32 <= n ? i + 16 : (i + 16 < n ? n - 16 : n)) {
    if (i + 16 > n) {
      for (size_t j = i; j < n; ++j) {
        float extreme = values[j];
        for (size_t shift = 1; shift < window; ++shift) keepExtreme<kLargest>(extreme, values[j - shift]);
        out[j] = extreme;
      }
      break;
    }
    Floats16 extreme;
    std::memcpy(&extreme, values + i, sizeof extreme);
    for (size_t shift = 1; shift < window; ++shift) {
      Floats16 earlier;
      std::memcpy(&earlier, values + i - shift, sizeof earlier);
      keepExtreme<kLargest>(extreme, earlier);
    }
    std::memcpy(out + i, &extreme, sizeof extreme);
  }
}

VT_WIDE_CLONES
void highsByShifts(const float* values, size_t n, size_t window, float* out) {
  extremesByShifts<true>(values, n, window, out);
}

VT_WIDE_CLONES
void lowsByShifts(const float* values, size_t n, size_t window, float* out) {
  extremesByShifts<false>(values, n, window, out);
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

// ---- Smoothing recurrences in chunks ----

constexpr size_t kChains = 16;
typedef float ChainLanes __attribute__((vector_size(kChains * sizeof(float))));

// Limits to 0..100, keeping NaN; for one value or for lanes.
template <class T>
VT_INLINE void limitToPercent(T& value) {
  const T zero = T{};
  const T hundred = zero + 100.0f;
  value = value > hundred ? hundred : (value < zero ? zero : value);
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

typedef int32_t ChainIndex __attribute__((vector_size(kChains * sizeof(int32_t))));

// One round of a 16 x 16 transpose: the blocks of side `kSide` off the diagonal trade places.
template <int kSide>
VT_INLINE void transposeRound(ChainLanes (&rows)[kChains]) {
  ChainIndex low, high;
  for (int c = 0; c < static_cast<int>(kChains); ++c) {
    low[c] = (c & kSide) != 0 ? static_cast<int>(kChains) + c - kSide : c;
    high[c] = (c & kSide) != 0 ? static_cast<int>(kChains) + c : c + kSide;
  }
#pragma GCC unroll 16
  for (size_t r = 0; r < kChains; ++r) {
    if ((r & kSide) != 0) continue;
    const ChainLanes a = rows[r], b = rows[r + kSide];
    rows[r] = __builtin_shuffle(a, b, low);
    rows[r + kSide] = __builtin_shuffle(a, b, high);
  }
}

VT_INLINE void transpose(ChainLanes (&rows)[kChains]) {
  transposeRound<8>(rows);
  transposeRound<4>(rows);
  transposeRound<2>(rows);
  transposeRound<1>(rows);
}

// Where each lane of the chunks reads its inputs and writes its outputs, from its first step on: in the caller's
// series, or for a lane that would run past the last bar, in a copy padded at the end.
struct ChainRows {
  const float* in[kChains];
  float* out[3][kChains];
};

// The chunks of a recurrence: lane c runs `steps` steps (a multiple of 16) over rows.in[c], and writes its first
// Step::kLaneOutputs outputs to rows.out[o][c], sixteen steps at a time through transposes. Every lane but the
// first writes guessed outputs during its warm-up, at bars that the lanes before it write later: the lanes of a
// block are stored last lane first. The state of every lane before step `warmup` is kept in `atWarmup`.
template <class Step>
VT_INLINE void stepChains(const Step& step, const ChainRows& rows, size_t steps, size_t warmup,
                          ChainLanes (&state)[Step::kState], ChainLanes (&atWarmup)[Step::kState]) {
  constexpr size_t kOutputs = Step::kLaneOutputs;
  // Kept in registers: the outputs written through pointers could otherwise be the state itself to the compiler.
  ChainLanes lanes[Step::kState];
  for (size_t m = 0; m < Step::kState; ++m) lanes[m] = state[m];
  for (size_t t0 = 0; t0 < steps; t0 += kChains) {
    ChainLanes x[kChains];
    for (size_t c = 0; c < kChains; ++c) std::memcpy(&x[c], rows.in[c] + t0, sizeof x[c]);
    transpose(x);
    ChainLanes values[kOutputs][kChains];
    for (size_t t = 0; t < kChains; ++t) {
      if (t0 + t == warmup) {
        for (size_t m = 0; m < Step::kState; ++m) atWarmup[m] = lanes[m];
      }
      ChainLanes bar[3];
      step(lanes, x[t], bar);
      for (size_t o = 0; o < kOutputs; ++o) values[o][t] = bar[o];
    }
    for (size_t o = 0; o < kOutputs; ++o) {
      transpose(values[o]);
      for (size_t c = kChains; c-- > 0;) std::memcpy(rows.out[o][c] + t0, &values[o][c], sizeof values[o][c]);
    }
  }
  for (size_t m = 0; m < Step::kState; ++m) state[m] = lanes[m];
}

VT_WIDE_CLONES
void convergenceChains(const ConvergenceStep& step, const ChainRows& rows, size_t steps, size_t warmup,
                       ChainLanes (&state)[3], ChainLanes (&atWarmup)[3]) {
  stepChains(step, rows, steps, warmup, state, atWarmup);
}

VT_WIDE_CLONES
void stochasticChains(const StochasticStep& step, const ChainRows& rows, size_t steps, size_t warmup,
                      ChainLanes (&state)[2], ChainLanes (&atWarmup)[2]) {
  stepChains(step, rows, steps, warmup, state, atWarmup);
}

// The bars of the convergence-divergence indicator from its difference and signal, for bars [from, n).
VT_WIDE_CLONES
void convergenceBars(const float* diff, const float* signal, size_t from, size_t n, float* bar) {
  size_t i = from;
  for (; i + kChains <= n; i += kChains) {
    ChainLanes d, s;
    std::memcpy(&d, diff + i, sizeof d);
    std::memcpy(&s, signal + i, sizeof s);
    ChainLanes b;
    ConvergenceStep::macdBar(d, s, b);
    std::memcpy(bar + i, &b, sizeof b);
  }
  for (; i < n; ++i) ConvergenceStep::macdBar(diff[i], signal[i], bar[i]);
}

// Whether every one of values[0..n) lies within -limit..limit (so none is NaN), for a limit >= 0. Read from the
// bits: without the sign they order as the magnitudes do, with infinities and then NaN above every finite value.
VT_WIDE_CLONES
bool allWithin(const float* values, size_t n, float limit) {
  constexpr int32_t kMagnitude = 0x7fffffff;
  ChainIndex largest = {};
  size_t i = 0;
  for (; i + kChains <= n; i += kChains) {
    ChainIndex bits;
    std::memcpy(&bits, values + i, sizeof bits);
    bits &= kMagnitude;
    largest = largest > bits ? largest : bits;
  }
  int32_t top = 0;
  for (size_t lane = 0; lane < kChains; ++lane) top = std::max(top, largest[lane]);
  for (; i < n; ++i) top = std::max(top, std::bit_cast<int32_t>(values[i]) & kMagnitude);
  return top <= std::bit_cast<int32_t>(limit);
}

// Bars 1..n - 1 of a recurrence from its state after bar 0, in chunks when the series is long enough for them.
// Inputs beyond Step::inputLimit() (NaN among them) take the one-bar loop: where two NaN meet in an addition or a
// product, which of them the result carries depends on the order of the operands, which the compiler may pick
// differently for one bar and for lanes.
// Lane c runs bars 1 + c x chunk onwards for `steps` = warmup + chunk steps. Lane 0 starts from the true state
// and keeps all its outputs; every other lane starts from `guess(start, state)`, the guessed state before bar
// `start` (>= 1), and keeps the outputs after its warm-up, which begin right after the last bar of the lane before
// it.
// Returns whether the chunks ran: then only the first Step::kLaneOutputs outputs are written.
template <class Step, class Chains, class Guess>
bool chunkedRecurrence(const Step& step, Chains chains, Guess guess, const float* in, size_t n,
                       const float (&first)[Step::kState], size_t warmup, float* const (&out)[3]) {
  constexpr size_t kState = Step::kState;
  float truth[kState];
  std::memcpy(truth, first, sizeof truth);
  if (n < 2) return false;
  const size_t bars = n - 1;
  if (kernelPath() == KernelPath::scalar || bars < warmup + 4 * kChains || !allWithin(in, n, step.inputLimit())) {
    chainOneBar(step, in, 1, n, truth, out);
    return false;
  }
  // Whole blocks of 16 steps; the last lanes may run past the last bar, over copies of the last input.
  const size_t steps = (warmup + (bars - warmup + kChains - 1) / kChains + kChains - 1) / kChains * kChains;
  const size_t chunk = steps - warmup;
  auto start = [&](size_t c) { return 1 + c * chunk; };
  size_t direct = kChains;  // the lanes from here on run past the last bar
  while (direct > 0 && start(direct - 1) + steps > n) --direct;
  std::unique_ptr<float[]> padded;
  ChainRows rows;
  if (direct < kChains) {
    // Each such lane reads a copy of its inputs and writes its own rows, written whole before they are read.
    const size_t lanes = kChains - direct;
    padded = std::make_unique_for_overwrite<float[]>(lanes * (1 + Step::kLaneOutputs) * steps);
  }
  for (size_t c = 0; c < kChains; ++c) {
    if (c < direct) {
      rows.in[c] = in + start(c);
      for (size_t o = 0; o < 3; ++o) rows.out[o][c] = out[o] + start(c);
      continue;
    }
    float* const copy = padded.get() + (c - direct) * (1 + Step::kLaneOutputs) * steps;
    const size_t available = start(c) < n ? n - start(c) : 0;
    std::memcpy(copy, in + start(c), available * sizeof(float));
    std::fill(copy + available, copy + steps, in[n - 1]);
    rows.in[c] = copy;
    // Outputs the lanes do not write share the last row.
    for (size_t o = 0; o < 3; ++o) rows.out[o][c] = copy + (1 + std::min(o, Step::kLaneOutputs - 1)) * steps;
  }

  ChainLanes state[kState], atWarmup[kState];
  for (size_t c = 0; c < kChains; ++c) {
    float lane[kState];
    if (c == 0) {
      std::memcpy(lane, truth, sizeof lane);
    } else {
      guess(std::min(start(c), n - 1), lane);
    }
    for (size_t m = 0; m < kState; ++m) state[m][c] = lane[m];
  }
  chains(step, rows, steps, warmup, state, atWarmup);
  // The kept outputs of the lanes that ran over copies.
  for (size_t c = direct; c < kChains; ++c) {
    const size_t begin = c == 0 ? 1 : start(c) + warmup;
    if (begin >= n) break;
    for (size_t o = 0; o < Step::kLaneOutputs; ++o) {
      std::memcpy(out[o] + begin, rows.out[o][c] + (begin - start(c)), (n - begin) * sizeof(float));
    }
  }

  // Each lane's guess, once warmed up, must be the state the lane before it ended with.
  for (size_t m = 0; m < kState; ++m) truth[m] = state[m][0];
  for (size_t c = 1; c < kChains; ++c) {
    const size_t begin = start(c) + warmup;
    if (begin >= n) break;
    bool merged = true;
    for (size_t m = 0; m < kState; ++m) {
      const float guessed = atWarmup[m][c];
      merged = merged && std::memcmp(&guessed, &truth[m], sizeof guessed) == 0;
    }
    if (merged) {
      for (size_t m = 0; m < kState; ++m) truth[m] = state[m][c];
    } else {
      chainOneBar(step, in, begin, begin + chunk < n ? begin + chunk : n, truth, out);
    }
  }
  return true;
}

// The sums of weights[m][j] x (values[j] - reference) over j < count for three rows of weights: sixteen terms at a
// time in single precision, the lanes added in double.
VT_WIDE_CLONES
void weighedDeviations(const float* values, const float* const (&weights)[3], size_t count, float reference,
                       double (&sums)[3]) {
  ChainLanes lanes[3] = {};
  size_t j = 0;
  for (; j + kChains <= count; j += kChains) {
    ChainLanes deviation;
    std::memcpy(&deviation, values + j, sizeof deviation);
    deviation -= reference;
#pragma GCC unroll 3
    for (size_t m = 0; m < 3; ++m) {
      ChainLanes weight;
      std::memcpy(&weight, weights[m] + j, sizeof weight);
      lanes[m] += weight * deviation;
    }
  }
  for (size_t m = 0; m < 3; ++m) {
    double sum = 0;
    for (size_t lane = 0; lane < kChains; ++lane) sum += lanes[m][lane];
    for (size_t k = j; k < count; ++k) sum += weights[m][k] * (values[k] - reference);
    sums[m] = sum;
  }
}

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
    weighedDeviations(inputs + at - count + 1, {weights + skip, weights + row + skip, weights + 2 * row + skip},
                      count - 1, reference, sums);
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
  // before the newest are a whole number of lanes.
  static size_t windowFor(double leastKept) {
    const size_t older = static_cast<size_t>(16 / leastKept);
    return (older + kChains - 1) / kChains * kChains + 1;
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

void newestFirstAverages(const double* closes, size_t n, const int32_t (&periods)[3], float* const (&out)[3]) {
  if (kernelPath() == KernelPath::scalar || periods[0] < 1 || periods[0] > periods[1] || periods[1] > periods[2]) {
    averagesScalar(closes, 0, n, periods, out);
    return;
  }
  // The lanes round on the bits, which needs sums that stay normal singles.
  if (periods[2] > 1000 || !sumsStayNormal(closes, n)) {
    averagesScalar(closes, 0, n, periods, out);
    return;
  }
  // Bars with fewer than the longest period behind them take the one-bar loop, as do series too short for a block.
  const size_t first = static_cast<size_t>(periods[2]) - 1 < n ? static_cast<size_t>(periods[2]) - 1 : n;
  averagesScalar(closes, 0, first, periods, out);
  averagesScalar(closes, averagesLanes(closes, first, n, periods, out), n, periods, out);
}

void bollingerBands(const void* firstClose, size_t stride, size_t n, size_t window, float* bands) {
  if (n == 0) return;
  const auto* const source = static_cast<const unsigned char*>(firstClose);
  if (kernelPath() == KernelPath::scalar || window == 0 || n <= window) {
    bandsScalar(source, stride, n, window, bands);
    return;
  }
#ifdef VT_WIDE_ONLY
  if (__builtin_cpu_supports("avx512f")) {
    bandsLanesWide(source, stride, n, window, bands);
  } else {
    bandsLanes(source, stride, n, window, bands);
  }
#else
  bandsLanes(source, stride, n, window, bands);
#endif
  // Only a middle that is infinite or NaN lets a NaN into the bands, and a running sum that meets an infinity or a
  // NaN stays so to the last bar. Where two NaN meet, which one the result carries depends on the order the compiler
  // gives the operands, for one bar and for lanes alike, so such a series is computed again on the one-bar loop.
  if (!std::isfinite(bands[3 * (n - 1)])) bandsScalar(source, stride, n, window, bands);
}

void runningMeans(const double* closes, size_t n, const size_t* windows, size_t count, float* const* means) {
  if (n == 0) return;
  if (kernelPath() == KernelPath::scalar || std::find(windows, windows + count, size_t{0}) != windows + count) {
    for (size_t k = 0; k < count; ++k) {
      float sum = static_cast<float>(closes[0]);
      means[k][0] = sum;
      middleBand(closes, 1, n, windows[k], sum, means[k]);
    }
    return;
  }
  for (size_t k = 0; k < count; k += 3) {
    switch (std::min<size_t>(count - k, 3)) {
      case 1: oneMeanLanes(closes, n, windows + k, means + k); break;
      case 2: twoMeansLanes(closes, n, windows + k, means + k); break;
      default: threeMeansLanes(closes, n, windows + k, means + k); break;
    }
  }
}

void windowHighs(const float* values, size_t n, size_t window, float* out, bool inBlocks) {
  if (!inBlocks && kernelPath() == KernelPath::lanes && window <= kLongestShiftedWindow) {
    highsByShifts(values, n, window, out);
  } else {
    extremesByBlocks<true>(values, n, window, out);
  }
}

void windowLows(const float* values, size_t n, size_t window, float* out, bool inBlocks) {
  if (!inBlocks && kernelPath() == KernelPath::lanes && window <= kLongestShiftedWindow) {
    lowsByShifts(values, n, window, out);
  } else {
    extremesByBlocks<false>(values, n, window, out);
  }
}

void percentFromMeans(const double* closes, const float* const (&averages)[3], size_t from, size_t n,
                      float* records) {
  percentFromMeansLanes(closes, averages, from, n, records);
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
  if (chunkedRecurrence(step, convergenceChains, guess, closes32, n, first, warmupBars, {diff, signal, bar})) {
    convergenceBars(diff, signal, 1, n, bar);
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
  chunkedRecurrence(step, stochasticChains, guess, rsv, n, first, warmupFor(warmup, std::max(m1, m2), 18), {k, d, j});
}

}  // namespace vt_indicator
