// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FakeTextEngine.h"

#include <engine/runtime/QzOs.h>

#include <cstring>

// With x = 0 and the default advance the third glyph starts at 20. The closing newline gets an
// empty rectangle, which keeps text and rects at equal length.
FakePage &FakePage::line(const std::u16string &units, int x, int y, int advance)
{
    for (size_t i = 0; i < units.size(); ++i)
        glyph(units[i], QlRect<int>{x + int(i) * advance, y, 10, 10});
    text.push_back(u'\n');
    rects.push_back(QlRect<int>{});
    return *this;
}

FakePage &FakePage::glyph(char16_t unit, QlRect<int> rect)
{
    text.push_back(unit);
    rects.push_back(rect);
    return *this;
}

qz_wchar *FakeTextEngine::ExtractPageText(int pageNo, const qz_wchar *, QlRect<int> **coords,
                                          RenderTarget, int)
{
    // Counted before the page number is checked, so a refused page counts as well.
    ++extractions;
    // Cleared before the early return, so the caller never sees an old pointer for a page out of
    // range.
    if (coords)
        *coords = nullptr;
    if (pageNo < 1 || pageNo > PageCount())
        return nullptr;
    const FakePage &p = pages[size_t(pageNo - 1)];
    // One unit more than the text, for the terminating zero.
    auto *out = static_cast<qz_wchar *>(qz_malloc(int((p.text.size() + 1) * sizeof(qz_wchar))));
    std::memcpy(out, p.text.data(), p.text.size() * sizeof(qz_wchar));
    out[p.text.size()] = 0;
    if (coords) {
        *coords = new QlRect<int>[p.text.size() + 1];
        for (size_t i = 0; i < p.rects.size(); ++i)
            (*coords)[i] = p.rects[i];
    }
    return out;
}
