// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

// The n-gram classifier (libexttextcat) is a module of its own, loaded the first time a sample's
// language is guessed (LanguageGuesser.cpp): a start maps none of it. It needs nothing from the
// program. Its handle crosses as an opaque pointer, so the classifier's header, whose short global
// type names would clash, stays inside the module.
struct LanguageGuesserTable
{
    static constexpr int Version = 1;
    int version;
    // A classifier over the models listed in `conf` (file names taken relative to `prefix`),
    // reading text as UTF-8 and answering "SHORT" below `minimumBytes`; nullptr when the models
    // cannot be read.
    void *(*open)(const char *conf, const char *prefix, int minimumBytes);
    // "[xx--utf8][yy--utf8]..." best first, "SHORT" or "UNKNOWN"; the answer lives until the
    // next call on the same handle.
    const char *(*classify)(void *handle, const char *text, std::size_t size);
    void (*close)(void *handle);
};
