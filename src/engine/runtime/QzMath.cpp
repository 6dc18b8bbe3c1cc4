// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/QzMath.h>

#include <engine/runtime/QzOs.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

void swapBytes(char *a, char *b, uint32_t width)
{
    if (a == b)
        return;
    char block[64];
    while (width >= sizeof block) {
        std::memcpy(block, a, sizeof block);
        std::memcpy(a, b, sizeof block);
        std::memcpy(b, block, sizeof block);
        a += sizeof block;
        b += sizeof block;
        width -= sizeof block;
    }
    for (; width; --width, ++a, ++b) {
        const char t = *a;
        *a = *b;
        *b = t;
    }
}

using Compare = int (*)(const void *, const void *);

void selectionSort(char *lo, char *hi, uint32_t width, Compare compare)
{
    while (hi > lo) {
        char *max = lo;
        for (char *p = lo + width; p <= hi; p += width)
            if (compare(p, max) > 0)
                max = p;
        swapBytes(max, hi, width);
        hi -= width;
    }
}

} // namespace

extern "C" void qz_qsort(void *base, uint32_t count, uint32_t width, Compare compare)
{
    if (count < 2 || width == 0)
        return;
    // Recursing into the smaller part and stacking the larger keeps the stack within
    // log2(count) entries; 64 covers any count that fits memory.
    char *loStack[64];
    char *hiStack[64];
    int top = 0;
    char *lo = static_cast<char *>(base);
    char *hi = lo + static_cast<size_t>(width) * (count - 1);
    for (;;) {
        const size_t size = static_cast<size_t>(hi - lo) / width + 1;
        if (size <= 8) {
            selectionSort(lo, hi, width, compare);
        } else {
            swapBytes(lo + (size / 2) * width, lo, width);
            char *loguy = lo;
            char *higuy = hi + width;
            for (;;) {
                do {
                    loguy += width;
                } while (loguy <= hi && compare(loguy, lo) <= 0);
                do {
                    higuy -= width;
                } while (higuy > lo && compare(higuy, lo) >= 0);
                if (higuy < loguy)
                    break;
                swapBytes(loguy, higuy, width);
            }
            swapBytes(lo, higuy, width);
            // Parts: lo .. higuy - width and loguy .. hi.
            const bool leftBig = higuy - 1 - lo >= hi - loguy;
            char *bigLo = leftBig ? lo : loguy;
            char *bigHi = leftBig ? higuy - width : hi;
            char *smallLo = leftBig ? loguy : lo;
            char *smallHi = leftBig ? hi : higuy - width;
            if (bigLo < bigHi) {
                loStack[top] = bigLo;
                hiStack[top] = bigHi;
                ++top;
            }
            if (smallLo < smallHi) {
                lo = smallLo;
                hi = smallHi;
                continue;
            }
        }
        if (top == 0)
            return;
        --top;
        lo = loStack[top];
        hi = hiStack[top];
    }
}

extern "C" {

float qz_sqrt(float x)
{
    return std::sqrt(x);
}

double qz_pow(double base, int exponent)
{
    if (exponent == 0)
        return 1;
    const int64_t n = exponent < 0 ? -static_cast<int64_t>(exponent) : exponent;
    double r = 1;
    for (int64_t i = 0; i < n; ++i)
        r *= base;
    return exponent < 0 ? 1 / r : r;
}

int qz_floor(double x)
{
    // The largest whole number not above x, held to the int range.
    const double f = std::floor(x);
    if (!(f >= static_cast<double>(INT32_MIN)))
        return std::isnan(x) ? 0 : INT32_MIN;
    if (f > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int>(f);
}

double qz_fabs(double x)
{
    return x < 0 ? -x : x;
}

int64_t qz_abs(int64_t x)
{
    return x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x;
}

double qz_cos(double x) { return std::cos(x); }
double qz_sin(double x) { return std::sin(x); }
double qz_tan(double x) { return std::tan(x); }
double qz_acos(double x) { return std::acos(x); }
double qz_asin(double x) { return std::asin(x); }
double qz_atan(double x) { return std::atan(x); }
double qz_atan2(double y, double x) { return std::atan2(y, x); }

void qz_srand(unsigned int) {}

int qz_rand(void)
{
    static std::atomic<int32_t> divisor{2};
    int32_t d = divisor.load(std::memory_order_relaxed);
    d = static_cast<int32_t>(static_cast<uint32_t>(d) * static_cast<uint32_t>(d));
    if (d < 1 || d > 100000)
        d = 2;
    divisor.store(d, std::memory_order_relaxed);
    return static_cast<int32_t>(static_cast<uint32_t>(qz_GetTickCount())) / d;
}

} // extern "C"
