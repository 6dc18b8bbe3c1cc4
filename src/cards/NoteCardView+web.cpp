// SPDX-License-Identifier: AGPL-3.0-or-later
// Web comments: one web view per visible HTML row, on the web base (note HTML made safe,
// formulas through MathJax); the page's measured height becomes the row's height.
#include "NoteCardView.h"

#include "NoteCardCell.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NoteWebView.h>

#include <QPointer>

void NoteCardView::attachWebView(NoteCardCell *cell, const QString &html)
{
    auto *view = new NoteWebView(cell);
    view->setGeometry(cell->contentRect().toRect());
    cell->webView = view;
    const TableIndex index = cell->indexPath;
    const quint64 tag = cell->requestTag;
    QPointer<NoteCardCell> target(cell);
    connect(view, &NoteWebView::pageCall, this,
            [this, target, index, tag](const QString &name, const QVariantMap &args) {
                if (name != QLatin1String("RenderView/FinishLoading") || !target || target->requestTag != tag)
                    return;
                webRowMeasured(index, args.value(QStringLiteral("height")).toDouble());
            });
    connect(view, &NoteWebView::linkActivated, this, [this](const QUrl &url) {
        // Links in note HTML (shared, synced, imported) are not the user's own doing: the shell
        // handles them as coming from outside and asks before data-changing ones.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("appCallFromUrl"), this,
            {{QStringLiteral("url"), url.toString()}, {QStringLiteral("external"), true}});
    });
    view->setNoteHtml(html);
    view->show();
}

void NoteCardView::webRowMeasured(TableIndex index, double contentHeight)
{
    if (contentHeight <= 0)
        return;
    const qreal h = contentHeight + 10;
    if (qreal *cached = m_heightCache.object(index); cached && std::abs(*cached - h) < 1)
        return;
    setCachedHeight(index, h);
    reloadHeights();
}
