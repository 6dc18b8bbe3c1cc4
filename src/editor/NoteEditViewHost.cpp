// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteEditViewHost.h"
#include <platform/foundation/ProviderSlot.h>

#include "EditorNotesColumn.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/media/NotePlayer.h>

namespace {

// Looks up the editor's host for a window through an installed callback and falls back to one
// shared base-class object when there is no callback or it answers null, so forWindow() never
// returns null. Both callbacks live in function-local statics, built on first use, so a setter can
// run before this unit's own globals are initialised. Media takes two separate routes:
// playOnBoard() asks the board callback, while playVideoOrAudio() plays the note's audio list
// through the shared player.
NoteEditViewHost::Provider &provider()
{
    static NoteEditViewHost::Provider p;
    return p;
}

NoteEditViewHost::BoardMedia &boardMedia()
{
    static NoteEditViewHost::BoardMedia media;
    return media;
}

} // namespace

EditorNotesColumn *EditorNotesColumn::unavailable()
{
    static EditorNotesColumn none;
    return &none;
}

bool NoteEditViewHost::metalSupported() const
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->metalSupported();
}

EditorNotesColumn *NoteEditViewHost::sideNotesColumn()
{
    return EditorNotesColumn::unavailable();
}

std::shared_ptr<QlModelTool> NoteEditViewHost::modelTool() const
{
    return QlModelTool::globalInstance();
}

NoteEditViewHost *NoteEditViewHost::unavailable()
{
    static NoteEditViewHost none;
    return &none;
}

NoteEditViewHost *NoteEditViewHost::forWindow(const QObject *window)
{
    if (provider())
        if (NoteEditViewHost *s = provider()(window))
            return s;
    return unavailable();
}

void NoteEditViewHost::setProvider(Provider p)
{
    provider() = std::move(p);
}

PROVIDER_SLOT("NoteEditViewHost::setProvider", [] { return !provider(); });

void NoteEditViewHost::setBoardMedia(BoardMedia media)
{
    boardMedia() = std::move(media);
}

bool NoteEditViewHost::playOnBoard(const QObject *window, QlBookNote *note)
{
    // Calling an empty std::function throws, so the callback is tested before it is called.
    return note && boardMedia() && boardMedia()(window, note);
}

PROVIDER_SLOT("NoteEditViewHost::setBoardMedia", [] { return !boardMedia(); });

bool NoteEditViewHost::playVideoOrAudio(QlBookNote *note)
{
    if (!note)
        return false;
    const QStringList audio = note->getAudioLst();
    if (audio.isEmpty())
        return false;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    // The lambda holds its own share of the tool, which keeps it alive for as long as the player
    // keeps the lambda.
    return NotePlayer::sharedInstance().playStopAudioList(
        audio, note->noteid(),
        [tool](const QString &hash) { return tool ? tool->getMediaFromHash(hash) : QByteArray(); });
}
