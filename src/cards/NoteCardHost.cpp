// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteCardHost.h"

#include <platform/foundation/ProviderSlot.h>

// Hands out function-local statics, one per process and built at the first call; the two function
// slots start empty and are filled through the returned references.
NoteCardHost *NoteCardHost::unavailable()
{
    static NoteCardHost host;
    return &host;
}

NoteCardHost::TextRecognizer &NoteCardHost::textRecognizer()
{
    static TextRecognizer recognizer;
    return recognizer;
}

NoteCardHost::HotWordMarker &NoteCardHost::hotWordMarker()
{
    static HotWordMarker marker;
    return marker;
}

PROVIDER_SLOT("NoteCardHost::hotWordMarker", [] { return !NoteCardHost::hotWordMarker(); });
