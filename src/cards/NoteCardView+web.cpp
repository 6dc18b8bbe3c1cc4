// SPDX-License-Identifier: AGPL-3.0-or-later
// Web comments: one web view per visible HTML row, on the web base (note HTML made safe,
// formulas through MathJax); the page's measured height becomes the row's height.
#include "NoteCardView.h"

#include "NoteCardCell.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NoteHtml.h>
#include <platform/web/NotePage.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

void NoteCardView::attachWebView(NoteCardCell *cell, const QVariantMap &comment)
{
    const QString html = comment.value(QStringLiteral("html")).toString();
    NotePage *view = NotePage::create(cell);
    if (!view)
        return; // no web pages in this program: the row keeps its text
    view->view()->setGeometry(cell->contentRect().toRect());
    // The page's words are black in every theme. The page is white toned by the theme's blend
    // colour, as the row's pictures are: the light themes' own page colour, a light grey in the
    // dark theme, where a clear page would leave black words on the dark card. A widget laid
    // over the page cannot multiply it (the page is drawn apart), so the page blends itself.
    const QColor blend = AppDelegate::themeColor(QlTheme::Role::HighlightBlend);
    view->setBackgroundColor(blend);
    cell->webView = view->view();
    const TableIndex index = cell->indexPath;
    const quint64 tag = cell->requestTag;
    QPointer<NoteCardCell> target(cell);
    connect(view, &NotePage::pageCall, this,
            [this, target, index, tag](const QString &name, const QVariantMap &args) {
                if (name != QLatin1String("RenderView/FinishLoading") || !target || target->requestTag != tag)
                    return;
                const double height = args.value(QStringLiteral("height")).toDouble();
                if (height > 0) {
                    webRowMeasured(index, height);
                    return;
                }
                // A page that reads 0 high has not been laid out yet (a picture or a formula
                // still coming): it is measured once more half a second later.
                QTimer::singleShot(500, this, [this, target, index, tag] {
                    NotePage *page = target ? NotePage::of(target->webView.data()) : nullptr;
                    if (!page || target->requestTag != tag || !page->view()->isVisible())
                        return;
                    QPointer<NoteCardView> self(this);
                    page->runScript(
                        QStringLiteral("(function(){var c=document.getElementById('content')||document.body;"
                                       "return c?Math.ceil(c.getBoundingClientRect().height):0;})()"),
                        [self, target, index, tag](const QVariant &measured) {
                            if (self && target && target->requestTag == tag)
                                self->webRowMeasured(index, measured.toDouble());
                        },
                        true);
                });
            });
    connect(view, &NotePage::linkActivated, this, [this](const QUrl &url) {
        // Links in note HTML (shared, synced, imported) are not the user's own doing: the shell
        // handles them as coming from outside and asks before data-changing ones.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("appCallFromUrl"), this,
            {{QStringLiteral("url"), url.toString()}, {QStringLiteral("external"), true}});
    });
    // The page stands in a folder of its own HTML's digest, beside the comment's pictures and
    // sounds, which its media references are rewritten to name; comments with the same HTML
    // share it. The folder is the user's own cache, not the shared temporary folder, where
    // anyone could have left a page under a name we would load without writing.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = QDir(cache).filePath(QStringLiteral("card-web/") + md5Hex(html));
    if (cache.isEmpty() || !QDir().mkpath(folder)) {
        view->setNoteHtml(html);
        view->view()->show();
        return;
    }
    QString body = html;
    QlNoteExport::processMediaLst(comment.value(QStringLiteral("medialst")).toList(), body, folder,
                                  modelTool().get());
    // An add-on's comment is shown as its editor renders it, when it renders one.
    const QString commentTag = comment.value(QStringLiteral("tag")).toString();
    if (const AppDelegate *app = AppDelegate::sharedInstance(); app && !commentTag.isEmpty()) {
        const AppDelegate::HtmlCommentEditor *editor = app->htmlCommentEditor(commentTag);
        if (editor && editor->render) {
            const QString rendered =
                editor->render(body, comment.value(QStringLiteral("text")).toString(), folder);
            if (!rendered.isEmpty())
                body = rendered;
        }
    }
    const QString blending =
        QStringLiteral("<style>html{background:%1 !important}img,svg,video{mix-blend-mode:multiply}</style>")
            .arg(blend.name(QColor::HexRgb));
    const QString page =
        NoteHtml::richNoteTemplate(blending + NoteHtml::sanitize(body), NoteHtml::needsMathJax(body));
    const QString file = md5Hex(page) + QStringLiteral(".html");
    const QString path = QDir(folder).filePath(file);
    if (!QFile::exists(path)) {
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
            view->setNoteHtml(html);
            view->view()->show();
            return;
        }
    }
    view->loadPage(folder, file);
    view->view()->show();
}

void NoteCardView::webRowMeasured(TableIndex index, double contentHeight)
{
    if (contentHeight <= 0)
        return;
    // The row only grows to its page, with room below it; a row already as high as the page
    // (its estimate, or an earlier measure) keeps its height, so a page measured again while
    // it loads does not make the rows below jump back and forth.
    if (qreal *cached = m_heightCache.object(index); cached && *cached >= contentHeight + 10)
        return;
    setCachedHeight(index, contentHeight + 30);
    reloadHeights();
}
