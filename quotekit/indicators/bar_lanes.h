#pragma once
// Window kernels that compute several neighbouring bars at once.
//
// The windows of neighbouring bars are independent of one another, so each lane of a vector register holds one
// bar's window and adds its terms in exactly the order the one-bar loop does: every rounding happens as it would
// bar by bar, and the results are the same to the last bit. Each kernel also has the one-bar loop it replaces
// (the scalar path); tests run both over random series and compare them bit for bit. The machine's widest lanes
// are chosen when the program starts; the scalar path needs nothing beyond the baseline instruction set.

#include <cstddef>
#include <cstdint>

namespace vt_indicator {

enum class KernelPath { lanes, scalar };

// Process-wide; tests switch to the scalar path to compare. Safe to read from any thread.
void setKernelPath(KernelPath path);
KernelPath kernelPath();

// Moving averages of `closes` (oldest first) over three ascending periods, written to out[p][i] for every bar i:
// the closes of bars i, i - 1, ..., i - period + 1 added newest first into a single-precision sum (each addition
// in double, rounded), divided by the period; 0 while i < period - 1. The longer periods continue the sum of the
// shorter ones, which adds the same terms in the same order.
void newestFirstAverages(const double* closes, size_t n, const int32_t (&periods)[3], float* const (&out)[3]);

// The deviation part of the bands: for every bar i >= 1, the single-precision sum over bars
// max(0, i - window)..i - 1 of f32(close - mb[i]) squared, divided by the bar count and square-rooted, then
// up[i] = mb[i] + 2 x sd and down[i] = mb[i] - 2 x sd. Bar 0 is left to the caller.
void bandDeviations(const double* closes, const float* mb, size_t n, size_t window, float* up, float* down);

// out[i] = f32((closes[i] - mean) / mean x 100) in double, where mean is average[i] and a mean strictly between
// -1e-8 and 1e-8 counts as 0.0001f; for every bar i in [from, n). Lanes only: each bar is one expression.
void percentFromMean(const double* closes, const float* average, size_t from, size_t n, float* out);

// out[i] = f32(gain x 100 / (gain + loss)), the quotient in double, where gain + loss > 0; else 50. For bars
// 0..n - 1.
void shareOfGains(const float* gains, const float* losses, size_t n, float* out);

}  // namespace vt_indicator
