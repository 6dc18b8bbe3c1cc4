// SPDX-License-Identifier: AGPL-3.0-or-later
// Freed heap memory goes back to the system when asked, however many requests pile up.
#include <platform/foundation/ProcessMemory.h>
#include <platform/foundation/ThreadPool.h>

#include <ThreadRefusal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

// glibc's allocator gives freed pages back when asked; others, AddressSanitizer's among them
// (it holds freed blocks in quarantine), do so on their own terms.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define CORVANELLE_GLIBC_ALLOCATOR 1
#endif
#else
#define CORVANELLE_GLIBC_ALLOCATOR 1
#endif
#endif

namespace {

double residentMib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

// 16 MiB of touched blocks, each kept from its neighbours and the heap's end by a small block
// still in use: freeing the large ones leaves holes the heap cannot give back by shrinking.
// A pin is too large for the allocator's per-size caches: a cached one, freed by an earlier
// set of holes, stays marked in use where it was, and the next set's pins were taken from
// those instead of from between its blocks, whose frees then merged into the heap's end and
// went back without any request (a request after another set of holes found little to give).
struct Holes
{
    static constexpr std::size_t kPinBytes = 4096;
    std::vector<void *> pins;
    Holes()
    {
        std::vector<void *> blocks;
        for (int i = 0; i < 256; ++i) {
            void *block = std::malloc(64 * 1024);
            std::memset(block, 1, 64 * 1024);
            blocks.push_back(block);
            pins.push_back(std::malloc(kPinBytes));
        }
        for (void *block : blocks)
            std::free(block);
    }
    ~Holes()
    {
        for (void *pin : pins)
            std::free(pin);
    }
};

// Resident MiB a request gives back from a fresh set of holes.
double returnedByARequest()
{
    Holes holes;
    const double before = residentMib();
    ProcessMemory::returnFreedPagesSoon();
    ThreadPool::shared().waitForDone();
    return before - residentMib();
}

} // namespace

TEST(ProcessMemory, FreedPagesGoBackAfterBurstsOfRequests)
{
#if !defined(CORVANELLE_GLIBC_ALLOCATOR)
    GTEST_SKIP() << "the allocator gives freed pages back on its own terms";
#else
    EXPECT_GT(returnedByARequest(), 8.0);
    // Requests from several threads while trims wait and run: none is left pending for good,
    // so a later request still trims.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                ProcessMemory::returnFreedPagesSoon();
        });
    for (std::thread &t : threads)
        t.join();
    ThreadPool::shared().waitForDone();
    EXPECT_GT(returnedByARequest(), 8.0);
#endif
}

// With every new thread refused a request still trims: a trim handed to a thread that never
// came was never done (and its request, left pending for good, made every later one wait for
// it). This program runs the test again as a child whose threads are refused.
TEST(ProcessMemory, FreedPagesGoBackWhenThreadsAreRefused)
{
#if !defined(CORVANELLE_GLIBC_ALLOCATOR)
    GTEST_SKIP() << "the allocator gives freed pages back on its own terms";
#else
    RUN_AS_THREAD_REFUSING_CHILD();
    REFUSE_THREADS_OR_SKIP();
    EXPECT_GT(returnedByARequest(), 8.0);
#endif
}
