// SPDX-License-Identifier: AGPL-3.0-or-later
// The runtime's formatting, scanning and GBK conversion against the C library doing the same
// work. Goals: format and scan within 3x of the C library, GBK decoding within 2x of iconv.
#include <engine/runtime/QzFormat.h>
#include <engine/runtime/QzString.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iconv.h>
#include <string>

namespace {

// Times the C library and the qz_ functions in pairs on identical input, so the two figures of a
// pair compare directly. Each runtime benchmark first makes one untimed call and reports an error
// if the result is wrong, which keeps its timed loop from running.
constexpr const char *kFormat = "page %d of %d, %s at %5.2f%%";

void Format_raw(benchmark::State &state)
{
    char buf[128];
    for (auto _ : state) {
        const int n = std::snprintf(buf, sizeof buf, kFormat, 12, 340, "chapter", 42.5);
        benchmark::DoNotOptimize(n);
        // Keeps the compiler from dropping the writes to the buffer, which nothing else reads.
        benchmark::DoNotOptimize(buf);
    }
}

void Format_runtime(benchmark::State &state)
{
    char buf[128];
    if (qz_snprintf(buf, sizeof buf, kFormat, 12, 340, "chapter", 42.5) < 0)
        state.SkipWithError("formatting failed");
    for (auto _ : state) {
        const int n = qz_snprintf(buf, sizeof buf, kFormat, 12, 340, "chapter", 42.5);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}

void Scan_raw(benchmark::State &state)
{
    int a = 0, b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sscanf(":1234:56", ":%d:%d", &a, &b));
        benchmark::DoNotOptimize(a);
    }
}

void Scan_runtime(benchmark::State &state)
{
    int a = 0, b = 0;
    // Checks the count and both values, since a count of 2 alone would not show misread digits.
    if (qz_sscanf(":1234:56", ":%d:%d", &a, &b) != 2 || a != 1234 || b != 56)
        state.SkipWithError("scanning failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_sscanf(":1234:56", ":%d:%d", &a, &b));
        benchmark::DoNotOptimize(a);
    }
}

std::string gbkText()
{
    std::string s;
    // Each round adds 12 bytes that decode to 9 UTF-16 units (2 + 6 + 1), so the whole text is
    // 2400 bytes and 1800 units.
    for (int i = 0; i < 200; ++i)
        s += "\xD6\xD0\xCE\xC4 text \xB0\xA1";   // mixed hanzi and ASCII
    return s;
}

void Gbk_raw(benchmark::State &state)
{
    const std::string in = gbkText();
    char16_t out[4096];
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set afresh in each
        // iteration; otherwise later ones would find no input left.
        char *ip = const_cast<char *>(in.data());
        char *op = reinterpret_cast<char *>(out);
        size_t il = in.size();
        // Counted in bytes, 8192 here, whereas the runtime call takes its capacity in char16_t
        // units.
        size_t ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
        benchmark::DoNotOptimize(out);
    }
    iconv_close(cd);
}

void Gbk_runtime(benchmark::State &state)
{
    const std::string in = gbkText();
    char16_t out[4096];
    // 200 rounds of 9 units each make 1800, well inside the 4096 available.
    if (qz_MultiByteToWideChar(out, 4096, in.data(), int(in.size())) != 200 * 9)
        state.SkipWithError("conversion failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(qz_MultiByteToWideChar(out, 4096, in.data(), int(in.size())));
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(Format_raw);
BENCHMARK(Format_runtime);
BENCHMARK(Scan_raw);
BENCHMARK(Scan_runtime);
BENCHMARK(Gbk_raw);
BENCHMARK(Gbk_runtime);
