// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BenchMemory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace benchmem {

// Reads the heap figure from the allocator and the resident sizes from the kernel's
// /proc/self/status, whose kB values are divided by 1024 to give MiB. A status figure is 0 when
// the file or its line is absent.
std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

namespace {

double statusMb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key;
    while (std::getline(status, line)) {
        // The prefix must open the line; stod then skips the padding and stops at the unit, so
        // "VmRSS:  2048 kB" gives 2.0.
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

} // namespace

double residentMb()
{
    return statusMb("VmRSS:");
}

double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void resetPeak()
{
    // Writing 5 to clear_refs restarts the high-water mark from the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace benchmem
