// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Paths inside an unpacked book, built from hrefs the book itself supplies. A book is outside
// input: its hrefs are percent-decoded, separated by slashes (a backslash counts as one, since
// the file layer would treat it so), resolved against their folder and refused when they would
// leave the book's folder.

#include <string>

struct EPubBookPath
{
    std::string relative;   // normalised, below the book folder, no leading slash
    std::string fragment;   // "#..." as written, or empty
};

// Resolves href against baseFolder (a normalised folder below the book, "" or ending in "/").
// False for an empty or absolute href, an embedded NUL, a path or fragment that is not valid
// UTF-8 once decoded, or one that climbs above the book.
bool epubResolveHref(const std::string &baseFolder, const std::string &href, EPubBookPath *out);

// %XX escapes decoded; a malformed escape is kept as written.
std::string epubPercentDecode(const std::string &text);
