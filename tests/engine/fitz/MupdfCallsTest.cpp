// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine reaches MuPDF through stand-ins: the library is mapped only at the first call into
// it, from whichever thread makes it, and each first call reaches the library's function with
// its arguments whole (integers, floats, structures passed on the stack, a variadic list). The
// constants a program reads without a call are the library's own bytes.
// Its own program: nothing may call MuPDF before the first case.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool libraryMapped()
{
    void *library = dlopen(CORVANELLE_MUPDF_BUILD_PATH, RTLD_LAZY | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

struct FirstCalls
{
    fz_matrix scaled{};
    fz_matrix concatenated{};
    fz_point transformed{};
    std::string formatted;
};

} // namespace

TEST(MupdfCalls, FirstCallsFromSeveralThreadsLoadTheLibraryAndKeepTheirArguments)
{
    ASSERT_FALSE(libraryMapped()) << "the program mapped MuPDF before its first call";

    constexpr int kThreads = 8;
    std::vector<FirstCalls> got(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &got, &go] {
            while (!go.load())
                std::this_thread::yield();
            FirstCalls &c = got[size_t(i)];
            c.scaled = fz_scale(1.5f * float(i), -2.0f);                     // floats in, result by pointer
            c.concatenated = fz_concat(c.scaled, fz_translate(3.0f, 4.0f)); // structures on the stack
            c.transformed = fz_transform_point_xy(1.0f, 1.0f, c.concatenated); // floats and a structure in, floats out
            char text[64];
            fz_snprintf(text, sizeof text, "%d|%s|%g", i, "ok", double(i) + 1.5); // variadic
            c.formatted = text;
        });
    }
    go = true;
    for (std::thread &t : threads)
        t.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const FirstCalls &c = got[size_t(i)];
        const float sx = 1.5f * float(i);
        EXPECT_FLOAT_EQ(c.scaled.a, sx);
        EXPECT_FLOAT_EQ(c.scaled.d, -2.0f);
        EXPECT_FLOAT_EQ(c.scaled.b + c.scaled.c + c.scaled.e + c.scaled.f, 0.0f);
        EXPECT_FLOAT_EQ(c.concatenated.e, 3.0f);
        EXPECT_FLOAT_EQ(c.concatenated.f, 4.0f);
        EXPECT_FLOAT_EQ(c.transformed.x, sx + 3.0f);
        EXPECT_FLOAT_EQ(c.transformed.y, 2.0f);
        EXPECT_EQ(c.formatted, std::to_string(i) + "|ok|" + std::to_string(i + 1) + ".5");
    }
    EXPECT_TRUE(libraryMapped());
}

TEST(MupdfCalls, ConstantsAreTheLibrarysBytes)
{
    void *library = dlopen(CORVANELLE_MUPDF_BUILD_PATH, RTLD_LAZY);
    ASSERT_NE(library, nullptr) << dlerror();
    const struct
    {
        const char *name;
        const void *ours;
        size_t size;
    } constants[] = {
        {"fz_identity", &fz_identity, sizeof fz_identity},
        {"fz_unit_rect", &fz_unit_rect, sizeof fz_unit_rect},
        {"fz_empty_rect", &fz_empty_rect, sizeof fz_empty_rect},
        {"fz_infinite_rect", &fz_infinite_rect, sizeof fz_infinite_rect},
        {"fz_infinite_irect", &fz_infinite_irect, sizeof fz_infinite_irect},
        {"fz_default_color_params", &fz_default_color_params, sizeof fz_default_color_params},
        {"fz_unicode_from_pdf_doc_encoding", fz_unicode_from_pdf_doc_encoding,
         sizeof(unsigned short) * 256},
        {"pdf_default_write_options", &pdf_default_write_options, sizeof pdf_default_write_options},
    };
    for (const auto &c : constants) {
        SCOPED_TRACE(c.name);
        const void *theirs = dlsym(library, c.name);
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(std::memcmp(c.ours, theirs, c.size), 0);
    }
    EXPECT_FLOAT_EQ(fz_identity.a, 1.0f);
    EXPECT_FLOAT_EQ(fz_identity.d, 1.0f);
    EXPECT_FLOAT_EQ(fz_unit_rect.x1, 1.0f);
    EXPECT_EQ(fz_unicode_from_pdf_doc_encoding['A'], 'A');
    dlclose(library);
}
