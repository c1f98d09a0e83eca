#pragma once
// Window kernels that compute several neighbouring bars at once.
//
// The windows of neighbouring bars are independent of one another, so each lane of a vector register holds one
// bar's window and adds its terms in exactly the order the one-bar loop does: every rounding happens as it would
// bar by bar, and the results are the same to the last bit. What goes from bar to bar (a running sum, a
// smoothing) is either computed a faster way whose every result is checked against the one-bar arithmetic and
// mended where it differs, or cut into chunks whose joins are checked the same way. Each kernel also has the
// one-bar loop it replaces (the scalar path); tests run both over random series and compare them bit for bit, on
// every instruction set the machine has. The machine's widest lanes are chosen when the program starts; the scalar
// path needs nothing beyond the baseline instruction set.

#include <cstddef>
#include <cstdint>

namespace vt_indicator {

enum class KernelPath { lanes, scalar };

// Process-wide; tests switch to the scalar path to compare. Safe to read from any thread.
void setKernelPath(KernelPath path);
KernelPath kernelPath();

// The instruction sets the lanes are built for: the architecture's baseline, and on x86-64 those with 256-bit
// (avx2) and 512-bit (avx512) registers. The widest the machine has is used from the start; tests and benchmarks
// may pick a narrower one, and every set gives the same bits. Process-wide, like the path.
enum class KernelIsa { baseline, avx2, avx512 };

// Uses `isa` from now on; false, changing nothing, where the machine (or this build) lacks it.
[[nodiscard]] bool setKernelIsa(KernelIsa isa);
KernelIsa kernelIsa();
KernelIsa widestKernelIsa();
const char* kernelIsaName(KernelIsa isa);

// Moving averages of the closes of n bars (oldest first) over three ascending periods, written to out[p][i] for
// every bar i: the closes of bars i, i - 1, ..., i - period + 1 added newest first into a single-precision sum
// (each addition in double, rounded), divided by the period; 0 while i < period - 1. The longer periods continue
// the sum of the shorter ones, which adds the same terms in the same order. The closes are read in place from the
// bars' records, `stride` bytes apart from `firstClose` (&bars[0].closePrice, sizeof(bar)), as the kernel goes.
void newestFirstAverages(const void* firstClose, size_t stride, size_t n, const int32_t (&periods)[3],
                         float* const (&out)[3]);

// The bands around a running mean of the closes of n >= 1 bars (window >= 1), written to `bands` as n records of
// three floats (middle, upper, lower). The closes are read in place from the bars' records, `stride` bytes apart
// from `firstClose` (&bars[0].closePrice, sizeof(bar)), as the kernel goes. For every bar i:
// - middle: the running mean over `window` bars of percentFromRunningMeans();
// - upper, lower: for i >= 1, the single-precision sum over bars max(0, i - window)..i - 1 of
//   f32(close - middle) squared, oldest first, divided by the bar count and square-rooted into sd; then
//   middle + 2 x sd and middle - 2 x sd. Bar 0 has upper = lower = middle.
void bollingerBands(const void* firstClose, size_t stride, size_t n, size_t window, float* bands);

// out[i] = the largest (or, for windowLows, the smallest) of values[max(0, i - window + 1)..i] for every bar i < n,
// window >= 1, by the comparison of std::max (std::min). Values that may hold NaN or zeros of both signs, whose
// extreme depends on the order of the comparisons, take `inBlocks`: running extremes over blocks of `window` values
// from each block's start and to each block's end, one comparison of the two per window. Otherwise short windows
// are compared value by value over many bars at once.
void windowHighs(const float* values, size_t n, size_t window, float* out, bool inBlocks = false);
void windowLows(const float* values, size_t n, size_t window, float* out, bool inBlocks = false);

// Recurrences whose state shrinks any error at every bar (exponential smoothing) are cut into chunks that run
// side by side in vector lanes. Every chunk but the first starts `warmup` bars early from a guessed state; by
// the end of those bars the guess has merged into the true state to the last bit, which is checked against the
// chunk before it, and a chunk whose guess has not merged is computed again from the true state on the one-bar
// loop. So the results are those of the one-bar loop whatever the warm-up; it only decides the speed.

// The smoothing of the convergence-divergence indicator over closes32[0..n) (closes rounded to single
// precision) with the short, long and signal periods (each >= 1), for bars 1..n - 1: both averages start at
// closes32[0] and the signal at 0 on bar 0; then at every bar
//   short = (2 x close + (S - 1) x short) / (S + 1), long likewise with L, diff = short - long,
//   signal = (2 x diff + (G - 1) x signal) / (G + 1), bar = 2 x (diff - signal),
// all in single precision, written to diff[i], signal[i] and bar[i]. Bar 0 is left to the caller. A warm-up of
// 0 picks 7 times the longest period.
void convergenceDivergence(const float* closes32, size_t n, const float (&periods)[3], float* diff, float* signal,
                           float* bar, size_t warmup = 0);

// The stochastic smoothing of `rsv` (n bars) for bars 1..n - 1 with smoothings m1, m2 (each >= 1): starting from
// the limited K and D of bar 0 (k[0], d[0], which the caller writes), at every bar
//   K = (rsv + (m1 - 1) x K') / m1, D = (K + (m2 - 1) x D') / m2, J = 3 x K - 2 x D,
// in single precision, where K' and D' are the previous bar's stored values; each of K, D and J is stored
// limited to 0..100. A warm-up of 0 picks 18 times the longer smoothing.
void stochasticSmoothing(const float* rsv, size_t n, float m1, float m2, float* k, float* d, float* j,
                         size_t warmup = 0);

// records[3 x i + k] = f32((closes[i] - mean) / mean x 100) in double for every bar i in [1, n) and k < 3, where mean
// is the running mean of the closes over windows[k] bars and a mean strictly between -1e-8 and 1e-8 counts as
// 0.0001f. The running mean: a single-precision sum that starts at closes[0] and gains closes[i] (and, from bar
// windows[k] on, loses closes[i - windows[k]]) in double, rounded at every bar, divided by min(i + 1, windows[k]) in
// single precision. Bar 0 is the caller's.
void percentFromRunningMeans(const double* closes, size_t n, const size_t (&windows)[3], float* records);

// out[i] = f32(gain x 100 / (gain + loss)), the quotient in double, where gain + loss > 0; else 50. For bars
// 0..n - 1.
void shareOfGains(const float* gains, const float* losses, size_t n, float* out);

}  // namespace vt_indicator
