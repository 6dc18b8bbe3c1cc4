// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteCardHost.h"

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
