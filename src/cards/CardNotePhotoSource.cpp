// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardNotePhotoSource.h"

#include "CardPicture.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>
#include <platform/foundation/MainThread.h>
#include <platform/store/Context.h>
#include <widgets/NotePhoto.h>

namespace {

// Feeds the photo browser from the notebook database: comments come from the stored note, strokes
// from the shared conversion, and pictures from CardPicture::compose(). Reading comments goes
// through threadTool(), which resets the context on pool threads first, while strokes and pictures
// use the global tool directly. installCardNotePhotoSource() registers one shared instance.
class CardNotePhotoSource final : public NotePhotoNoteSource
{
public:
    std::optional<QVariantList> commentsOfNote(const QString &noteId) override
    {
        std::shared_ptr<QlModelTool> tool = threadTool();
        QlBookNote *note = tool->getNoteFromId(noteId);
        if (!note)
            return std::nullopt;
        return note->notes();
    }

    QVariantList transStrokes(const QVariant &stored) override
    {
        // The leading :: picks the free function; without it the name would find this method.
        return ::transStrokes(stored, *QlModelTool::globalInstance());
    }

    QImage loadImageFromMediaAndStrokes(const QString &paintHash, const QVariantList &strokes,
                                        const QString &drawingHash, QSizeF outputSize,
                                        QSizeF strokeSpace) override
    {
        if (outputSize.isEmpty())
            return {};
        CardPicture::Request request;
        request.paintHash = paintHash;
        request.drawingHash = drawingHash;
        request.strokes = strokes;
        // Strokes keep their own coordinate space when one is given, so the composed height
        // follows that space's proportions and not the output's.
        request.size = strokeSpace.isEmpty() ? outputSize : strokeSpace;
        request.pixelWidth = int(outputSize.width());
        QImage image = CardPicture::compose(request, QlModelTool::globalInstance().get());
        // A stroke space of 400 x 300 with output 200 x 100 composes at 200 x 150 and is squeezed
        // here. Fractions matter too: a width of 200.6 composes at 200 but rounds to 201.
        if (!image.isNull() && image.size() != outputSize.toSize())
            image = image.scaled(outputSize.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }

private:
    // The calling thread's model tool. A pool thread's context starts afresh for the call, so
    // no record another task left there is read.
    static std::shared_ptr<QlModelTool> threadTool()
    {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (!onMainThread())
            if (store::Context *context = tool->managedObjectContext())
                context->reset();
        return tool;
    }
};

} // namespace

void installCardNotePhotoSource()
{
    NotePhotoNoteSource::install(std::make_shared<CardNotePhotoSource>());
}
