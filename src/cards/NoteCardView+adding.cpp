// SPDX-License-Identifier: AGPL-3.0-or-later
// Adding comments to the card's last note: text typed into the add row, pictures and
// recordings through the popover editor, MP3 files imported as audio comments.
#include "NoteCardView.h"

#include "NoteCardCell.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QFile>
#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>

void NoteCardView::addText()
{
    QlBookNote *note = lastNote();
    if (!note || !isNoteEditable(note))
        return;
    const int section = lastNoteSection();
    const bool titleFocus = m_host->lastTitleFocus() && m_host->studyMode() <= 2 &&
                            heightForRow({section, 0}) > 0;
    setContentOffset(titleFocus ? 0 : maximumContentOffset(), true);
    QPointer<NoteCardView> self(this);
    QTimer::singleShot(300, this, [self, titleFocus, section] {
        if (!self)
            return;
        QlBookNote *last = self->lastNote();
        if (!last)
            return;
        const TableIndex target{section, titleFocus ? 0 : int(last->notes().size()) + 2};
        self->scrollToRow(target, ScrollPosition::None);
        self->beginEditingRow(target);
    });
}

int NoteCardView::importAudioFiles(const QStringList &paths)
{
    QlBookNote *note = lastNote();
    if (!note)
        return 0;
    auto tool = modelTool();
    int added = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            continue;
        const QString hash = strokesDataMD5(bytes);
        QVariantList list = note->notes();
        tool->setMediaForHash(bytes, hash);
        list.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                {QStringLiteral("audio"), hash},
                                {QStringLiteral("mp3"), true}});
        beginUndo(QStringLiteral("audioSubNote"), note);
        note->setNotesAndUpdateMediaList(list);
        note->setNote_date(QDateTime::currentDateTimeUtc());
        endUndo();
        tool->setTopicDirty(note->topicid());
        ++added;
    }
    if (added > 0) {
        tool->savedb();
        refresh();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
        emit noteChanged(note->noteid());
    }
    return added;
}

void NoteCardView::addAudioFromFiles()
{
    resignTextView();
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("Import MP3 Files"), QString(), tr("MP3 Files (*.mp3)"));
    if (!paths.isEmpty())
        importAudioFiles(paths);
}

bool NoteCardView::addImage(QWidget *sender)
{
    resignTextView();
    QlBookNote *note = lastNote();
    return note && m_host->addPictureComment(note, -1, sender ? sender : this);
}

bool NoteCardView::addAudioFromMicrophone(QWidget *sender)
{
    resignTextView();
    QlBookNote *note = lastNote();
    return note && m_host->recordAudioComment(note, -1, sender ? sender : this);
}
