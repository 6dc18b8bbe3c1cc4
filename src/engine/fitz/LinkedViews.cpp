// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LinkedViews.h"

#include <atomic>

namespace fitz {

namespace {
// Passes questions about another view's pages to functions registered at run time; until then the
// answers are false and rotation 0.
std::atomic<bool (*)(long, int, QlRect<double> *)> g_mediaRect{nullptr};
std::atomic<int (*)(long, int)> g_rotation{nullptr};
} // namespace

void setLinkedViewQueries(const LinkedViewQueries &queries)
{
    g_mediaRect.store(queries.mediaRect);
    g_rotation.store(queries.rotation);
}

bool linkedViewMediaRect(long view, int pageNo, QlRect<double> *out)
{
    // Loaded once, so the null test and the call use the same pointer.
    auto f = g_mediaRect.load();
    return f && f(view, pageNo, out);
}

int linkedViewRotation(long view, int pageNo)
{
    auto f = g_rotation.load();
    return f ? f(view, pageNo) : 0;
}

} // namespace fitz
