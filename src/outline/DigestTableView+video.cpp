// SPDX-License-Identifier: AGPL-3.0-or-later
// Video notes in the list: a clip's times from the note's positions, the chain of clips a row
// plays one after another, and the play command. No video player is installed in this build,
// so a clip plays the audio comments of its note instead (the player says when it cannot).
#include "DigestTableView.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/media/NotePlayer.h>

namespace {

const QString kVideoMark = QStringLiteral("DA3DAVIV");

} // namespace

std::optional<DigestTableView::ClipTimes> DigestTableView::parseClip(const QString &startpos, const QString &endpos)
{
    const QStringList s = startpos.split(QLatin1Char('|'));
    const QStringList e = endpos.split(QLatin1Char('|'));
    if (s.size() < 3 || e.size() < 3 || s.at(0) != kVideoMark || e.at(0) != kVideoMark)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    const double d1 = s.at(1).toDouble(&ok1);
    const double f1 = s.at(2).toDouble(&ok2);
    const double d2 = e.at(1).toDouble(&ok3);
    const double f2 = e.at(2).toDouble(&ok4);
    if (!ok1 || !ok2 || !ok3 || !ok4)
        return std::nullopt;
    ClipTimes clip;
    clip.duration = d1;
    clip.start = d1 * f1;
    clip.end = d2 * f2;
    if (!(clip.end > clip.start))
        return std::nullopt;
    return clip;
}

bool DigestTableView::isVideoNote(QlBookNote *note)
{
    return note && note->startpos().startsWith(kVideoMark);
}

std::optional<DigestTableView::ClipTimes> DigestTableView::clipOf(QlBookNote *note)
{
    if (!note)
        return std::nullopt;
    return parseClip(note->startpos(), note->endpos());
}

QStringList DigestTableView::videoPlayList(QlBookNote *rowNote) const
{
    QStringList out;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!rowNote || !tool)
        return out;
    if (isVideoNote(rowNote))
        out << rowNote->noteid();
    for (const QVariant &v : rowNote->notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        const QString id = c.value(QStringLiteral("noteid")).toString();
        if (isVideoNote(tool->getNoteFromId(id)))
            out << id;
    }
    return out;
}

QString DigestTableView::nextClipOf(const QStringList &playList, const QString &noteid)
{
    const qsizetype at = playList.indexOf(noteid);
    if (playList.size() < 2 || at < 0 || at + 1 >= playList.size())
        return {};
    return playList.at(at + 1);
}

DigestTableView::VideoPlan DigestTableView::planVideo(QlBookNote *note, QlBookNote *container) const
{
    VideoPlan plan;
    const std::shared_ptr<QlModelTool> tool = modelTool();
    if (!note || !tool || maskMode || isEditing() || m_foldScale < 1)
        return plan;
    QlBookNote *v = note;
    if (!isVideoNote(note) && note->groupnoteid().isEmpty()) {
        for (const QVariant &c : note->notes()) {
            const QVariantMap m = c.toMap();
            if (m.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            QlBookNote *linked = tool->getNoteFromId(m.value(QStringLiteral("noteid")).toString());
            if (isVideoNote(linked)) {
                v = linked;
                break;
            }
        }
    }
    plan.act = true;
    plan.clipNote = v->noteid();
    plan.clip = clipOf(v);
    if (!plan.clip)
        return plan;
    QString rowId = v->groupnoteid().isEmpty() ? v->noteid() : v->groupnoteid();
    if (container) {
        container->switchReference();
        if (container->refNote() && container->refNote()->noteid() == rowId)
            rowId = container->noteid();
    }
    plan.rowNote = rowId;
    QlBookNote *row = tool->getNoteFromId(rowId);
    plan.next = nextClipOf(videoPlayList(row), v->noteid());
    if (plan.next.isEmpty() && row)
        plan.audioLst = row->getAudioLst();
    return plan;
}

bool DigestTableView::playWithNote(QlBookNote *note, QlBookNote *container)
{
    const VideoPlan plan = planVideo(note, container);
    if (!plan.act)
        return false;
    // Without a video player a clip plays its note's audio, as a note without a clip does.
    const std::shared_ptr<QlModelTool> tool = modelTool();
    const QStringList audio = note->getAudioLst();
    NotePlayer &player = NotePlayer::sharedInstance();
    auto load = [tool](const QString &hash) { return tool ? tool->getMediaFromHash(hash) : QByteArray(); };
    const QString current = player.currentPlay();
    if (!current.isEmpty()) {
        player.playStopAudioList(audio, note->noteid(), load);
        return true;
    }
    if (audio.isEmpty())
        return false;
    return player.playStopAudioList(audio, note->noteid(), load);
}
