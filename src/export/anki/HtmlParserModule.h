// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <gumbo.h>

#include <cstddef>

// The HTML parser (libgumbo) is a module of its own, loaded the first time a rich comment's
// styles are inlined (StyleInlining.cpp): a start maps none of it. It needs nothing from the
// program. Only the parser's tree crosses it, which its header defines whole.
struct HtmlParserTable
{
    static constexpr int Version = 1;
    int version;
    // The document tree of `size` bytes of UTF-8 HTML, parsed with the default options.
    GumboOutput *(*parse)(const char *html, std::size_t size);
    void (*destroy)(GumboOutput *output);
    void (*tagFromOriginalText)(GumboStringPiece *text);
    const char *(*normalizeSvgTagname)(const GumboStringPiece *tagname);
    const char *(*normalizedTagname)(GumboTag tag);
    GumboAttribute *(*getAttribute)(const GumboVector *attributes, const char *name);
};
