// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Questions the engine asks about pages it borrows from other views (linked PDFs). The flat
// PDF interface owns the views and answers them; until it registers, no view is known.
//
// Internal to src/engine/fitz.

#include <engine/core/QlGeometry.h>

namespace fitz {

struct LinkedViewQueries
{
    // The cropped box of page pageNo of view; false when the view has no document.
    bool (*mediaRect)(long view, int pageNo, QlRect<double> *out) = nullptr;
    int (*rotation)(long view, int pageNo) = nullptr;
};

void setLinkedViewQueries(const LinkedViewQueries &queries);
bool linkedViewMediaRect(long view, int pageNo, QlRect<double> *out);
int linkedViewRotation(long view, int pageNo);

} // namespace fitz
