// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RichRenderMap.h"

#include "RichViewController.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NoteHtml.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <utility>

// Turns requests for pictures of rich comments into page loads and returns each picture through
// the request's reply object. RichViewRenderer posts a request on the main thread and checks at
// once whether a window took it. The window's map then joins it to a running renderer, queues it
// behind one, or builds the page and starts a new one. When a renderer ends, removeController()
// frees its key and replays the queue. The running renderers, their shapes and the queues are all
// stored under the same request key.
Q_LOGGING_CATEGORY(lcRichRender, "editor.richrender")

RichRenderMap::RichRenderMap(QWidget *rootView, QObject *parent)
    : QObject(parent), m_rootView(rootView), m_renderTimeoutMs(RichViewController::kRenderTimeoutMs)
{
}

RichRenderMap::~RichRenderMap()
{
    // Renderers still working release their requests without a picture as they go; requests
    // waiting for them are released here.
    const QHash<QString, QList<QVariantMap>> waiting = std::exchange(m_waiting, {});
    // m_waiting was emptied first, so a renderer that ended during this teardown would find no
    // queued request to start.
    for (const QList<QVariantMap> &requests : waiting)
        for (const QVariantMap &info : requests)
            info.value(QStringLiteral("lock")).value<RichRenderReply>().release(QImage());
    // The renderers are children of the map, but QObject would delete them only after the map's
    // own members are gone. Here those members still exist. Pointers to renderers already deleted
    // read as null, which delete ignores.
    for (const QPointer<RichViewController> &c : std::as_const(m_map))
        delete c.data();
}

QSize RichRenderMap::webViewSize(const QSizeF &outputSize)
{
    double w = outputSize.width(), h = outputSize.height();
    // A wanted size of 50 x 20 is laid out 768 wide and 20 * 768 / 50 = 307.2 high, giving 768 x
    // 357 with the bar; 300 x 200 stays 300 wide and becomes 250 high. A width of 0 keeps its
    // height, which avoids dividing by 0.
    if (w <= 100) {
        h = w > 0 ? h * 768 / w : h;
        w = 768;
    }
    // A sliver (a width of 1 laid out 768 wide) would ask for a page taller than any the
    // renderer measures.
    h = std::min(h, double(RichViewController::kMaxMeasuredHeight));
    return QSize(int(w), int(h + 50));
}

bool RichRenderMap::hasMath(const QString &html)
{
    // In double quotes the class must sit in a span tag; in single quotes the class value right
    // before the closing bracket is enough. HTML with neither can still count as math through its
    // TeX formulas.
    static const QRegularExpression mathSpan(
        QStringLiteral("<\\s*span\\s[^>]*class\\s*=\\s*\"math-tex\"|'math-tex'\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    return mathSpan.match(html).hasMatch() || NoteHtml::needsMathJax(html);
}

QString RichRenderMap::buildPage(const QString &html, const QColor &textColor, bool forReading)
{
    // Each channel is padded to two digits, so pure red gives #FF0000. Transparency is dropped.
    const QString colour = QStringLiteral("#%1%2%3")
                               .arg(int(textColor.redF() * 255), 2, 16, QLatin1Char('0'))
                               .arg(int(textColor.greenF() * 255), 2, 16, QLatin1Char('0'))
                               .arg(int(textColor.blueF() * 255), 2, 16, QLatin1Char('0'))
                               .toUpper();
    const QString reading =
        forReading ? QStringLiteral("<style>html,body{overflow:auto !important;}</style>") : QString();
    // The placeholders are filled in before the comment's HTML is appended, so a "%1" in a comment
    // stays as written. Only that HTML goes through sanitize(); the coloured wrapper is added
    // around it.
    const QString body =
        reading +
        QStringLiteral("<div style=\"color:%1;padding:%2px\">").arg(colour).arg(forReading ? 16 : 0) +
                         NoteHtml::sanitize(html) + QStringLiteral("</div>");
    return NoteHtml::richNoteTemplate(body, hasMath(html));
}

QString RichRenderMap::pageForRequest(const QVariantMap &info, const QColor &textColor,
                                      bool *fromAddon, bool forReading, bool *typesets)
{
    QString html = info.value(QStringLiteral("html")).toString();
    const QString text = info.value(QStringLiteral("text")).toString();
    const QString folder = info.value(QStringLiteral("respath")).toString();
    const QVariantList media = info.value(QStringLiteral("medialst")).toList();
    // Comes before the editor is asked, because both the editor and buildPage() work on the HTML
    // with its media in place. Without media, or without a folder that can be created, the HTML
    // goes on as it was given.
    if (!media.isEmpty() && !folder.isEmpty() && QDir().mkpath(folder)) {
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlNoteExport::processMediaLst(media, html, folder, tool.get());
    }
    if (fromAddon)
        *fromAddon = false;
    const QString tag = info.value(QStringLiteral("commentTag")).toString();
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!tag.isEmpty() && app) {
        const AppDelegate::HtmlCommentEditor *editor = app->htmlCommentEditor(tag);
        // No registered editor, an editor without a render function and an empty page all lead to
        // the same fallback: the comment's own HTML through buildPage().
        if (editor && editor->render) {
            // The editor's page is whole: it is shown as it made it, and pictured after the
            // long wait (it does not report when it is laid out).
            const QString page = editor->render(html, text, folder);
            if (!page.isEmpty()) {
                if (fromAddon)
                    *fromAddon = true;
                if (typesets)
                    *typesets = false;
                return page;
            }
        }
    }
    if (typesets)
        *typesets = hasMath(html);
    return buildPage(html, textColor, forReading);
}

void RichRenderMap::renderRichView(const QVariantMap &info)
{
    const RichRenderReply reply = info.value(QStringLiteral("lock")).value<RichRenderReply>();
    // Must happen before any return: RichViewRenderer::render() looks at the mark as soon as the
    // post comes back and would otherwise release the reply itself.
    reply.markTaken();
    const QString html = info.value(QStringLiteral("html")).toString();
    QSizeF output = info.value(QStringLiteral("outputSize")).toSizeF();
    // A width of 0 counts as 1. A picture of no height (or of a size that is not one) is
    // nothing: no page is loaded for it.
    if (output.width() == 0)
        output.setWidth(1);
    // Written as negated comparisons so that a size that is not a number is caught along with zero
    // and negative ones. 0 x 40 goes on as 1 x 40, while 300 x 0 ends here.
    if (!(output.width() > 0) || !(output.height() > 0)) {
        reply.release(QImage());
        return;
    }
    const QString hash = RichNoteRenderer::requestKey(info);
    const QString shape = RichNoteRenderer::requestShape(info);
    if (RichViewController *running = controller(hash)) {
        // The key finds the running renderer and the shape decides whether its picture will do. An
        // equal shape shares the result; a different one keeps its whole request for
        // removeController() to replay.
        if (m_shapes.value(hash) == shape)
            running->addAdditionalReturn(reply);
        else
            m_waiting[hash].append(info); // another size or colour: after this one
        return;
    }
    m_shapes.insert(hash, shape);
    auto *c = new RichViewController(this);
    c->setRequestHash(hash);
    c->setRenderMap(this);
    c->setRenderTimeout(m_renderTimeoutMs);
    c->setLoadWait(m_loadWaitMs);
    if (m_snapshotter)
        c->setSnapshotter(m_snapshotter);
    // Registered before it is started, so that an equal request arriving meanwhile joins it and
    // removeController() finds its entry.
    m_map.insert(hash, c);
    QWidget *v = c->view();
    v->setGeometry(QRect(QPoint(), webViewSize(output)));
    if (m_rootView) {
        // Setting a parent hides a widget in Qt, so show() has to come after it.
        v->setParent(m_rootView);
        v->lower();
        v->show();
    }
    bool fromAddon = false, typesets = false;
    // Lists on a dark theme ask for their text colour; others get black.
    const QColor asked = info.value(QStringLiteral("textColor")).value<QColor>();
    const QString page =
        pageForRequest(info, asked.isValid() ? asked : QColor(Qt::black), &fromAddon, false, &typesets);
    // An add-on page, or one without formulas, gets "delay" and no report to wait for. A page of
    // ours with formulas gets no "delay" and waits for the report instead. The size passed on is
    // the one with its width already corrected.
    QVariantMap start{{QStringLiteral("html"), page},
                      {QStringLiteral("respath"), info.value(QStringLiteral("respath"))},
                      {QStringLiteral("delay"), fromAddon || !hasMath(html)},
                      {QStringLiteral("awaitReport"), typesets},
                      {QStringLiteral("fullScreen"), info.value(QStringLiteral("fullScreen"))},
                      {QStringLiteral("pageShape"), info.value(QStringLiteral("pageShape"))},
                      {QStringLiteral("lock"), QVariant::fromValue(reply)},
                      {QStringLiteral("outputSize"), output}};
    if (info.contains(QStringLiteral("scaleFactor")))
        start.insert(QStringLiteral("scaleFactor"), info.value(QStringLiteral("scaleFactor")));
    c->setStartInfo(start);
}

RichViewController *RichRenderMap::controller(const QString &hash) const
{
    // Null for an unknown key and also for a renderer that has been deleted.
    return m_map.value(hash).data();
}

QStringList RichRenderMap::keys() const
{
    return m_map.keys();
}

void RichRenderMap::removeController(const QString &hash, RichViewController *controller)
{
    // The entry is dropped only if it still belongs to this renderer, so one that ends late cannot
    // unregister its successor.
    if (m_map.value(hash) == controller) {
        m_map.remove(hash);
        m_shapes.remove(hash);
    }
    // Deleted later because the renderer makes this call itself and is still running its own code.
    controller->deleteLater();
    emit controllerRemoved(hash);
    // Requests that waited for this key start now: the first of them renders, those equal to
    // it join it, the others wait again.
    if (!m_map.contains(hash)) {
        // A receiver of the signal may already have started this key again; the queue then stays
        // until that rendering ends. take() empties the queue before the replay, since
        // renderRichView() may append to it again. With A, B, A waiting, the first A starts, B
        // waits again and the second A joins the first.
        const QList<QVariantMap> waiting = m_waiting.take(hash);
        for (const QVariantMap &info : waiting)
            renderRichView(info);
    }
}

int RichRenderMap::waitingCount(const QString &hash) const
{
    return int(m_waiting.value(hash).size());
}

namespace {

bool onMainThread()
{
    // Needs an application object, so render() tests for one before calling this.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QFuture<QImage> RichViewRenderer::render(QObject *context, const QVariantMap &request)
{
    RichRenderReply reply;
    QPointer<QObject> window(context);
    // A QPointer reads null both for a context that was never given and for one since destroyed.
    // This flag tells them apart: the first is still posted, the second is released.
    const bool hadContext = context != nullptr;
    // Captures copies because on another thread's request it runs after render() has returned.
    auto post = [reply, window, hadContext, request] {
        if (hadContext && !window) {
            reply.release(QImage()); // the requester's window went away meanwhile
            return;
        }
        QVariantMap info = request;
        info.insert(QStringLiteral("lock"), QVariant::fromValue(reply));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RenderRichView"),
                                                                  window.data(), info);
        // Relies on receivers running inside the post: by now a window that handles the request
        // has marked it.
        if (!reply.isTaken()) {
            qCWarning(lcRichRender) << "Rich note rendering is not available in this window";
            reply.release(QImage());
        }
    };
    // On the main thread the request is posted before render() returns; from another thread it is
    // queued to the application's thread. With no application the reply is released without a
    // picture, so the future is not left waiting.
    if (QCoreApplication::instance() && onMainThread())
        post();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), post, Qt::QueuedConnection);
    else
        reply.release(QImage());
    return reply.future();
}

bool RichViewRenderer::openRichView(QObject *context, const QVariantMap &request)
{
    // The answer is known when the post returns: true if a receiver marked the ack. Unlike
    // render(), this posts on the calling thread.
    RichRenderReply ack;
    QVariantMap info = request;
    info.insert(QStringLiteral("ack"), QVariant::fromValue(ack));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("OpenRichView"),
                                                              context, info);
    return ack.isTaken();
}

void installRichViewRenderer()
{
    RichNoteRenderer::setInstance(std::make_unique<RichViewRenderer>());
}
