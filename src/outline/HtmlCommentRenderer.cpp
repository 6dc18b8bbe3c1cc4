// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HtmlCommentRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QMutex>
#include <QPainter>
#include <QTextDocument>

namespace {

// A document that loads nothing from outside: pictures and style sheets named by the HTML
// stay empty, whatever their address.
class ClosedDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

class TextDocumentRenderer final : public HtmlCommentRenderer
{
public:
    QImage render(const QVariantMap &comment, QSizeF size, const QColor &textColor) override
    {
        const QString html = comment.value(QStringLiteral("html")).toString();
        const QSize pixels = size.toSize();
        if (html.isEmpty() || pixels.isEmpty())
            return {};
        ClosedDocument doc;
        doc.setDocumentMargin(4);
        doc.setHtml(html);
        doc.setTextWidth(size.width());
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Text without a colour of its own takes the theme's: a style sheet on the body does
        // not reach headings and paragraphs, the layout's palette does.
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, textColor);
        context.clip = QRectF(QPointF(0, 0), size);
        p.setClipRect(context.clip);
        doc.documentLayout()->draw(&p, context);
        return image;
    }
};

QMutex &rendererLock()
{
    static QMutex lock;
    return lock;
}

std::unique_ptr<HtmlCommentRenderer> &slot()
{
    static std::unique_ptr<HtmlCommentRenderer> renderer = std::make_unique<TextDocumentRenderer>();
    return renderer;
}

} // namespace

HtmlCommentRenderer &HtmlCommentRenderer::instance()
{
    QMutexLocker locker(&rendererLock());
    return *slot();
}

void HtmlCommentRenderer::install(std::unique_ptr<HtmlCommentRenderer> renderer)
{
    if (!renderer)
        return;
    QMutexLocker locker(&rendererLock());
    slot() = std::move(renderer);
}
