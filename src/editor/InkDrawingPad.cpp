// SPDX-License-Identifier: AGPL-3.0-or-later
#include "InkDrawingPad.h"

#include "NoteEditorServices.h"

#include <app/AppDelegate.h>
#include <ink/PaintPadViewController.h>
#include <reader/BookViewController.h>

#include <QPointer>
#include <QTimer>

namespace {

// Puts the ink library's PaintPadViewController behind the note editor's pad interface and
// registers both ends at start-up. Each pad creates its own controller and tracks it through a
// QPointer, so deleting it is harmless if it has already been destroyed. A picture goes in through
// setPaintNote, comes back through fetchPaintNote, and a close request reaches the host's handler
// a turn of the event loop later.
class Pad final : public CommentDrawingPad
{
public:
    Pad() : m_pad(new PaintPadViewController)
    {
        QObject::connect(m_pad, &PaintPadViewController::closeRequested, m_pad, [this] {
            // The host releases the pad when it closes: never inside the pad's own click.
            QTimer::singleShot(0, m_pad, [this] {
                // The controller is the timer's context, so deleting the pad first drops this call
                // and the captured this is not used.
                if (m_close)
                    m_close();
            });
        });
    }
    ~Pad() override { delete m_pad.data(); }

    ViewController *controller() override { return m_pad; }
    void setPaintNote(const QVariantMap &picture, QlBookNote *note, bool pdfPaint) override
    {
        m_pad->setIsPdfPaint(pdfPaint);
        m_pad->setPaintNote(picture);
        m_pad->setNote(note);
    }
    bool fetchPaintNote(QVariantMap *picture) override
    {
        bool changed = false;
        *picture = m_pad->fetchPaintNote(&changed);
        return changed;
    }
    void setCloseHandler(std::function<void()> handler) override { m_close = std::move(handler); }

private:
    QPointer<PaintPadViewController> m_pad;
    std::function<void()> m_close;
};

} // namespace

namespace InkDrawingPad {

void install()
{
    NoteEditorServices::setDrawingPadMaker([] { return std::make_unique<Pad>(); });
    PaintPadViewController::setReaderSource([](QWidget *window) {
        PaintPadReader reader;
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *book = app ? qobject_cast<BookViewController *>(app->bookViewController(window))
                         : nullptr;
        // Without an application object or a book controller for the window, the reader keeps its
        // default values.
        if (book) {
            reader.bookmd5 = book->currBookMd5Real();
            reader.currentPage = book->currPageNo();
            reader.pdfHandle = book->pdfHandle();
        }
        return reader;
    });
}

} // namespace InkDrawingPad
