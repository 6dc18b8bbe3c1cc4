// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one way other panes have rich comments (note HTML) rendered to pictures or shown as a
// page over their window. The note editor implements it and the application registers that
// implementation at start-up; until then the stand-in answers that rendering is not available
// (a null picture, no panel).
//
// Requests are dictionaries with the keys of a rich comment:
//   "html" (string), "text" (string; absent counts as empty), "commentTag" (string, may be
//   empty), "medialst" (the comment's media list), "respath" (the folder where the page and its
//   media are written: the page sees only this folder), "outputSize" (QSizeF, points),
//   "scaleFactor" (number, extra scale of the picture), "fullScreen" (bool: the renderer may
//   grow its page to the document's full size before the picture).
//
// No web engine here: any library may include this.

#include <QFuture>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

// A requester's handle on one rendering. Copies share one state. It is released exactly once:
// with the picture, or with a null image when the rendering failed, timed out or is not
// available; later releases change nothing. Any thread.
class RichRenderReply
{
public:
    RichRenderReply();
    QFuture<QImage> future() const;
    // Finishes the request; true when this call was the one that released it.
    bool release(const QImage &image) const;
    bool isReleased() const;
    // The renderer of a window marks the request taken, so the sender can tell that no window
    // took it.
    void markTaken() const;
    bool isTaken() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
Q_DECLARE_METATYPE(RichRenderReply)

class RichNoteRenderer
{
public:
    virtual ~RichNoteRenderer();

    // Any thread. Renders the request on the main thread for the window of `context` (a view
    // or controller of it; null: the active window). The future finishes on the main thread
    // with the picture, or with a null image; it may be waited on from another thread, never
    // from the main thread.
    virtual QFuture<QImage> render(QObject *context, const QVariantMap &request) = 0;
    // Main thread. Shows the request as a page panel over the window of `context`; false when
    // no panel can be shown.
    virtual bool openRichView(QObject *context, const QVariantMap &request) = 0;

    // The registered renderer, or the stand-in. Main thread for setInstance (at start-up).
    static RichNoteRenderer &instance();
    static void setInstance(std::unique_ptr<RichNoteRenderer> renderer);

    // The key under which equal requests share one rendering: the lower-case hexadecimal MD5
    // of the UTF-8 bytes of html followed by text, then "_<width>.png" with the integer part
    // of the wanted width (a width of 0 counts as 1).
    static QString requestHash(const QString &html, const QString &text, double outputWidth);
    // The key of a request in a window's renderings: requestHash of its html, text and
    // wanted width.
    static QString requestKey(const QVariantMap &request);
    // A digest of everything else that changes the picture (height, scale, full-screen growth,
    // editor tag, text colour, media list): requests of one key join a rendering only when
    // this is equal too, so none gets a picture of another size or colour.
    static QString requestShape(const QVariantMap &request);
};
