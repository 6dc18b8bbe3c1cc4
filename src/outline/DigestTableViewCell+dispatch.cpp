// SPDX-License-Identifier: AGPL-3.0-or-later
// What a row does when it is pressed: the audio button for now.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/media/NotePlayer.h>
#include <widgets/AudioButton.h>

void DigestTableViewCell::mediaBtnClicked(QObject *sender)
{
    if (sender != m_mediaBtn || !m_mediaVisible || !m_note)
        return;
    const QStringList audio = m_note->getAudioLst();
    const std::shared_ptr<QlModelTool> t = tool();
    NotePlayer &player = NotePlayer::sharedInstance();
    const bool playing = player.playStopAudioList(audio, m_note->noteid(), [t](const QString &hash) {
        return t ? t->getMediaFromHash(hash) : QByteArray();
    });
    if (playing) {
        m_mediaBtn->startSpin();
        // Checks every 0.3 s until none of the note's audio plays.
        DelayedCall::perform(this, QStringLiteral("checkAudioPlayTimer"), 300, [this] { checkAudioPlayTimer(); });
    }
}

void DigestTableViewCell::checkAudioPlayTimer()
{
    if (m_note && m_note->getAudioLst().contains(NotePlayer::sharedInstance().currentPlay())) {
        DelayedCall::perform(this, QStringLiteral("checkAudioPlayTimer"), 300, [this] { checkAudioPlayTimer(); });
        return;
    }
    m_mediaBtn->stopSpin();
}
