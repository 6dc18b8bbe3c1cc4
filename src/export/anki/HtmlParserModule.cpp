// SPDX-License-Identifier: AGPL-3.0-or-later
// The parser's calls as style inlining uses them, and the entry of the module they are built into
// (StyleInlining.cpp loads it).
#include "HtmlParserModule.h"

#include <QtGlobal>

namespace {

GumboOutput *parse(const char *html, std::size_t size)
{
    return gumbo_parse_with_options(&kGumboDefaultOptions, html, size);
}

void destroy(GumboOutput *output)
{
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

const HtmlParserTable table{HtmlParserTable::Version, &parse, &destroy,
                            &gumbo_tag_from_original_text, &gumbo_normalize_svg_tagname,
                            &gumbo_normalized_tagname, &gumbo_get_attribute};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_html_parse()
{
    return &table;
}
