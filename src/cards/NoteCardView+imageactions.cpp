// SPDX-License-Identifier: AGPL-3.0-or-later
// The image menu's actions on a card's picture row: drawing on it, copying it, and adding its
// recognised text as a comment after it.
#include "NoteCardView.h"

#include "CardPicture.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <platform/foundation/NotificationCenter.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace {

// Where a comment recognised from the picture on `row` goes: the excerpt's text first, a
// comment's text right after it, anything else at the end.
int recognizedCommentIndex(int row, int commentCount)
{
    return row >= 1 && row - 1 < commentCount ? row - 1 : commentCount;
}

// What recognition reads from a picture row: the stored picture at twice its stored size with
// its strokes and drawing over it, for small handwriting to be read; the row's shown image
// (fitted to the card, often smaller) only when the picture cannot be composed.
QImage recognitionImage(const NoteCardCell &cell, QlModelTool &tool)
{
    const QVariantMap &pic = cell.paintDic;
    const QString paint = pic.value(QStringLiteral("paint")).toString();
    const QSizeF size = pic.value(QStringLiteral("size")).toSizeF();
    if (paint.isEmpty() || size.isEmpty())
        return cell.image;
    CardPicture::Request request;
    request.paintHash = paint;
    request.drawingHash = pic.value(QStringLiteral("drawing")).toString();
    request.strokes = transStrokes(pic.value(QStringLiteral("strokes")), tool);
    request.size = size;
    request.pixelWidth = int(size.width() * 2);
    const QImage composed = CardPicture::compose(request, &tool);
    return composed.isNull() ? cell.image : composed;
}

} // namespace

void NoteCardView::editImage()
{
    if (!m_popoverMode)
        m_host->startCardDrawing();
}

bool NoteCardView::copyImage(TableIndex row)
{
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(row));
    if (!cell)
        return false;
    auto *mime = new QMimeData;
    const QVariant drawing = cell->paintDic.value(QStringLiteral("drawing"));
    QByteArray drawingData;
    if (drawing.typeId() == QMetaType::QString && !drawing.toString().isEmpty()) {
        if (QlMedia *media = modelTool()->getMediaObjectFromHash(drawing.toString()))
            drawingData = media->data();
    }
    if (!drawingData.isEmpty()) {
        // Drawings of the platform ink stay opaque bytes of their own type.
        mime->setData(QStringLiteral("application/x-com.apple.drawing"), drawingData);
    } else {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        cell->image.save(&buffer, "PNG");
        mime->setData(QStringLiteral("image/png"), png);
    }
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool NoteCardView::ocrImage(TableIndex row)
{
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(row));
    QlBookNote *note = noteForSection(row.section);
    if (!cell || !note)
        return false;
    const QImage image = recognitionImage(*cell, *modelTool());
    if (image.isNull())
        return false;
    // The note and row are those of this request: a later tap must not move the result.
    const QString noteId = note->noteid();
    const int at = row.row;
    QPointer<NoteCardView> self(this);
    return m_host->recognizeText(image, [self, noteId, at](const QString &text) {
        if (self)
            self->insertRecognizedText(noteId, at, text);
    });
}

bool NoteCardView::insertRecognizedText(const QString &noteId, int row, const QString &text)
{
    if (text.isEmpty())
        return false;
    auto tool = modelTool();
    QlBookNote *note = tool->getNoteFromId(noteId);
    if (!note)
        return false;
    QVariantMap comment{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("TextNote")}};
    const QString author = m_host->authorOfEdit(note);
    if (!author.isEmpty())
        comment.insert(QStringLiteral("author"), author);
    QVariantList list = note->comments();
    list.insert(recognizedCommentIndex(row, int(list.size())), comment);
    beginUndo(QStringLiteral("addNoteComment"), note);
    note->setNotesAndUpdateMediaList(list);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    tool->setTopicDirty(note->topicid());
    endUndo();
    refresh();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
    return true;
}
