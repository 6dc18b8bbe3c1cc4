// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Sorting, math and random numbers of the runtime.

#include <engine/runtime/QzTypes.h>

extern "C" {

// In-place, not stable quicksort (selection sort for runs of 8 or fewer). compare returns
// negative, zero or positive. Nothing happens for count < 2 or width 0.
void qz_qsort(void *base, uint32_t count, uint32_t width,
              int (*compare)(const void *, const void *));

float qz_sqrt(float x);
double qz_pow(double base, int exponent);   // repeated multiplication; negative: 1 / base^-e
// The largest whole number not above x (-2.0 gives -2, -2.5 gives -3), held to the int range.
int qz_floor(double x);
double qz_fabs(double x);
int64_t qz_abs(int64_t x);                  // INT64_MIN stays INT64_MIN
double qz_cos(double x);
double qz_sin(double x);
double qz_tan(double x);
double qz_acos(double x);
double qz_asin(double x);
double qz_atan(double x);
double qz_atan2(double y, double x);

void qz_srand(unsigned int seed);           // does nothing
// The tick count divided by a divisor cycling 4, 16, 256, 65536, 2, ... Not for anything that
// needs unpredictability.
int qz_rand(void);

} // extern "C"
