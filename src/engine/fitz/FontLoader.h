// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Faces for fonts a PDF names without embedding them. MuPDF asks through its system-font hooks;
// the engine answers from the application's resource fonts chosen by name, then from a file
// named after the font in the user's documents folder. When neither exists MuPDF falls back on
// its built-in faces: the standard 14 by the descriptor's flags, or its CJK face.
//
// Every face given here is marked as a substitute, so MuPDF fits its glyphs to the widths the
// document declares: a resource face (often a CJK face) never overlaps Latin text.
//
// Internal to src/engine/fitz.

#include <string>

typedef struct fz_context fz_context;

namespace fitz {

// Installs the hooks on a context (the root: clones share them). Raises MuPDF errors.
void installFontLoader(fz_context *ctx);

// Where resource font files ("2070.dat" … "2075.dat") and the user's documents live. Either may
// be empty (no files there). Safe to call from any thread; applies to later font loads.
void setFontFolders(const std::string &resourceFolder, const std::string &documentsFolder);

// The resource file and face index for a font name (ASCII case ignored).
struct ResourceFont
{
    const char *file;
    int index;
};
ResourceFont resourceFontFor(const std::string &name);

// The name as the map reads it: a non-UTF-8 name that is 宋体 in GBK becomes "SimSun".
std::string normalizedFontName(const std::string &name);

// A file name made from a font name that cannot leave its folder: letters, digits and " _-.,+"
// kept, everything else replaced by '_', no leading dot, at most 64 bytes, never empty.
std::string safeFontFileName(const std::string &name);

// True for the standard 14 font names and the aliases PDF producers use for them
// ("Arial,Bold", "TimesNewRoman", "CourierNew" …), compared with spaces ignored.
bool isStandard14Name(const std::string &name);

} // namespace fitz
