// SPDX-License-Identifier: AGPL-3.0-or-later
// The classifier's calls as the language guesser uses them, and the entry of the module they are
// built into (LanguageGuesser.cpp loads it).
#include "LanguageGuesserModule.h"

#include <QtGlobal>

#include <textcat.h>

namespace {

void *open(const char *conf, const char *prefix, int minimumBytes)
{
    void *handle = special_textcat_Init(conf, prefix);
    if (handle) {
        textcat_SetProperty(handle, TCPROP_UTF8AWARE, TC_TRUE);
        textcat_SetProperty(handle, TCPROP_MINIMUM_DOCUMENT_SIZE, minimumBytes);
    }
    return handle;
}

const char *classify(void *handle, const char *text, std::size_t size)
{
    return textcat_Classify(handle, text, size);
}

void close(void *handle)
{
    textcat_Done(handle);
}

const LanguageGuesserTable table{LanguageGuesserTable::Version, &open, &classify, &close};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_language_guess()
{
    return &table;
}
