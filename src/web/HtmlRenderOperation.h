// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The picture of a rich comment (note HTML) for the list, card and side-note views: read from
// the media cache folder when this content was drawn at this width before, else drawn by the
// window's rich-note renderer, stored there as PNG and handed to the target. The target is
// always called once, on the main thread, with {"image" (absent when nothing could be drawn),
// "hash", "param", "size", "key" (only when one was set)}.
//
// syncLoad() may run on any thread (a render queue's worker) or on the main thread; a comment
// without "html" answers at once without a picture.

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class HtmlRenderOperation
{
public:
    using Target = std::function<void(const QVariantMap &result)>;

    // `context`: a view or controller of the window whose renderer draws (null: the active
    // window); `target` runs on the main thread, and not at all once `context` (when given)
    // has gone.
    HtmlRenderOperation(const QVariantMap &subnote, QSizeF outputSize, QObject *context, Target target,
                        QVariant param);

    const QVariantMap &subnote() const { return m_subnote; }
    QSizeF outputSize() const { return m_outputSize; }
    QString key() const { return m_key; }
    void setKey(const QString &key) { m_key = key; }
    // The text colour asked of the renderer (invalid: the renderer's own). A colour other than
    // the renderer's own is part of the cache file's name.
    void setTextColor(const QColor &color) { m_textColor = color; }

    // Runs the operation (queued on a worker or directly on the main thread).
    void main() { syncLoad(); }
    void syncLoad();
    // Posts the request to the renderer on the main thread; `done` gets the picture (null
    // when none came), on the main thread.
    void renderHtml(const QVariantMap &request, std::function<void(const QImage &)> done);

    // The lower-case hex MD5 of the UTF-8 of "html" followed by "text" (when it is a string).
    static QString contentHash(const QVariantMap &subnote);
    // "MediaCacheFiles" of the cache folder, made when missing.
    static QString cacheFolder();
    // "<hash>_<whole width>.png", with "_<rrggbb>" before ".png" for a text colour.
    static QString cacheFileName(const QString &hash, double width, const QColor &textColor = {});

private:
    QVariantMap result(const QString &hash, const QImage &image) const;
    void deliver(const QVariantMap &result) const;

    QVariantMap m_subnote;
    QSizeF m_outputSize;
    QPointer<QObject> m_context;
    bool m_hadContext = false;
    Target m_target;
    QVariant m_param;
    QString m_key;
    QColor m_textColor;
};

// Installs the outline's comment picture maker that draws through this operation, and the mind
// map's rich comment renderer (start-up).
void installHtmlCommentRenderer();
