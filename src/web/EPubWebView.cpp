// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EPubWebView.h"

#include "EpubXML.h"

#include "EpubChapter.h"
#include "EpubHighlightSync.h"
#include "EpubNoteLinks.h"
#include "EUIHighlightingView.h"

#include <db/QlModelTool.h>

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <model/QlStorePaths.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/SharedSteps.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/web/NoteHtml.h>
#include <platform/web/WebBase.h>
#include <platform/web/WebBrowsing.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cmath>
#include <utility>

namespace {

int g_webViewCount = 0;

QString readResource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct PageResources
{
    QString channel;   // the web channel client and its handshake, as the document is made
    QString scripts;   // our page functions
    QString cssStyle;
    QString cssFormat; // our format sheet and the note style rules
    QString epubTemplate;
};

const PageResources &resources()
{
    static const PageResources r = [] {
        PageResources p;
        // The page calls the two methods of our channel object by name over the channel's
        // transport, as the channel's own client library does once its handshake is over: the
        // page needs nothing the handshake tells (no properties, no signals), and waiting for
        // its answer held the first state back whenever the main thread was busy.
        p.channel = QStringLiteral("(function () {\n"
                                   "var t = qt.webChannelTransport, id = 0;\n"
                                   "t.onmessage = function () {}; // answers carry nothing we read\n"
                                   "function call(method, arg) {\n"
                                   "    t.send(JSON.stringify({ type: 6, object: 'epub', method: method, args: [arg], id: ++id }));\n"
                                   "}\n"
                                   "window.quillsChannel = { epub: { state: function (s) { call('state', s); },\n"
                                   "                                 event: function (p) { call('event', p); } } };\n"
                                   "})();\n");
        p.scripts = readResource(QStringLiteral(":/web/epub-functions.js"));
        p.cssStyle = readResource(QStringLiteral(":/web/epub-style.css"));
        p.cssFormat = readResource(QStringLiteral(":/web/epub-format.css")) +
                      QlHighlightStyle::cssStylePrint3(QString());
        p.epubTemplate = readResource(QStringLiteral(":/web/epub-template.html"));
        return p;
    }();
    return r;
}

// A string as a JavaScript literal: values reach the page only this way.
QString jsString(const QString &s)
{
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

UserDefaults *defaults()
{
    return UserDefaults::standardUserDefaults();
}

// Small pictures the page shows beside comments.
QImage resourcePicture(int kind)
{
    QImage image(kind == 0 ? QSize(40, 40) : QSize(20, 20), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kind == 2 ? QColor(0, 122, 255) : QColor(90, 90, 90), kind == 0 ? 3 : 1.6));
    if (kind == 0) { // bin
        p.drawRect(QRectF(11, 12, 18, 22));
        p.drawLine(QPointF(8, 11), QPointF(32, 11));
        p.drawLine(QPointF(16, 7), QPointF(24, 7));
    } else { // loudspeaker
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(7, 8), QPointF(11, 4), QPointF(11, 16),
                                 QPointF(7, 12), QPointF(3, 12)}));
        p.drawArc(QRectF(10, 6, 6, 8), -60 * 16, 120 * 16);
    }
    return image;
}

class EPubPage final : public QWebEnginePage
{
public:
    EPubPage(QWebEngineProfile *profile, EPubWebView *view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    EPubWebView *m_view;
};

// While the page's scrolling is held (a pen stroke on it), the wheel and the keys that scroll
// go no further than the view. The page holds its place too, but only once its script has
// taken the hold; input reaches the engine by another way, so a notch or a key press coming
// right after the hold began could still move the page under the stroke.
class ScrollHoldFilter final : public QObject
{
public:
    ScrollHoldFilter(EPubWebView *view, QWidget *web) : QObject(view), m_view(view)
    {
        watch(web);
        for (QObject *child : web->children())
            watch(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The engine puts its own widget (the one taking the input) into the view when
            // it shows a page, and anew when its renderer starts again.
            watch(static_cast<QChildEvent *>(event)->child());
            break;
        case QEvent::Wheel:
            return !m_view->isScrollEnabled();
        case QEvent::KeyPress:
            return !m_view->isScrollEnabled() && scrollsThePage(static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QObject *o)
    {
        if (o && o->isWidgetType() && !m_watched.contains(o)) {
            m_watched.insert(o);
            connect(o, &QObject::destroyed, this, [this, o] { m_watched.remove(o); });
            o->installEventFilter(this);
        }
    }
    static bool scrollsThePage(const QKeyEvent *e)
    {
        if (e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
            return false;
        switch (e->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            return false;
        }
    }

    EPubWebView *m_view;
    QSet<QObject *> m_watched;
};

} // namespace

class EPubPageAccess
{
public:
    static bool accept(EPubWebView *view, const QUrl &url, int type, bool mainFrame)
    {
        return view->acceptNavigation(url, type, mainFrame);
    }
};

bool EPubPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return EPubPageAccess::accept(m_view, url, int(type), isMainFrame);
}

// ---------------------------------------------------------------------------------------------

EPubWebView::EPubWebView(QWidget *parent)
    : QWidget(parent), m_web(new QWebEngineView(this)), m_bridge(new EPubBridge(this))
{
    ++g_webViewCount;
    setAccessibleName(QStringLiteral("Book chapter"));
    m_web->setAccessibleName(QStringLiteral("Book chapter page"));
    m_web->setContextMenuPolicy(Qt::NoContextMenu);
    auto *page = new EPubPage(WebBase::profile(), this);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("epub"), m_bridge);
    // Our scripts and the channel live in an isolated world: the chapter cannot call them.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript client;
    client.setName(QStringLiteral("epub-channel"));
    client.setInjectionPoint(QWebEngineScript::DocumentCreation);
    client.setWorldId(QWebEngineScript::ApplicationWorld);
    client.setRunsOnSubFrames(false);
    client.setSourceCode(resources().channel);
    page->scripts().insert(client);
    QWebEngineScript script;
    script.setName(QStringLiteral("epub-functions"));
    // With the document, so they are there when its markup has been read (they start at
    // DOMContentLoaded): injected when the document is ready, they came a few milliseconds
    // after it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(resources().scripts);
    page->scripts().insert(script);
    m_web->setPage(page);
    new ScrollHoldFilter(this, m_web);
    connect(m_web, &QWebEngineView::loadFinished, this, &EPubWebView::onLoadFinished);
    m_highlightingView = new EUIHighlightingView(this);
    m_highlightingView->setWebView(this);
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("EpubRefreshHighlightsToggle"), nullptr, [this](const Notification &) {
            const bool on = defaults()->boolForKey(QStringLiteral("quillon_epubembedded"));
            evaluateJavaScript(on ? QStringLiteral("refreshAllToggle(true);") : QStringLiteral("refreshAllToggle(false);"));
        });

    // The program ends (or its window steps back): its last save takes the page's edits.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("ApplicationResignActive"), nullptr,
        [this](const Notification &) { flushHighlightEdits(); });

    // The reader's tool or the study mode changed in this window: a drag highlights or selects.
    for (const char *name : {"highlightModeChanged", "RefreshAfterStudyModeChanged"})
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(name), nullptr, [this](const Notification &n) {
                if (m_loaded && CheckNotify::checkNotifyObject(this, &n))
                    refreshHighlightMode();
            });

    m_delayTimer = new QTimer(this);
    m_delayTimer->setInterval(500);
    // The waiting load was asked for through loadUrl, which already set its place: the place
    // the reader gave after asking (a position, a page) is kept, not reset a second time.
    connect(m_delayTimer, &QTimer::timeout, this, [this] {
        if (!m_inLoading && !m_delayUrl.isEmpty())
            load(m_delayUrl, m_delayUrlType, false);
    });
    m_lastHighlightEdit.start();
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    connect(m_highlightTimer, &QTimer::timeout, this, &EPubWebView::reconcileNow);
    m_deleteTimer = new QTimer(this);
    m_deleteTimer->setSingleShot(true);
    m_deleteTimer->setInterval(200);
    connect(m_deleteTimer, &QTimer::timeout, this, [this] {
        m_deleteNoteId.clear();
        if (currNote())
            evaluateJavaScript(QStringLiteral("setTimeout(function(){deleteFocus();},10);"));
    });
    m_unlockTapTimer = new QTimer(this);
    m_unlockTapTimer->setSingleShot(true);
    m_unlockTapTimer->setInterval(200);
    connect(m_unlockTapTimer, &QTimer::timeout, this, [this] { m_lockPageTap = false; });
    // The note of a highlight drawn, changed or focused on the page is shown in the other
    // panes once the burst of events it comes with has passed.
    m_focusNoteTimer = new QTimer(this);
    m_focusNoteTimer->setSingleShot(true);
    m_focusNoteTimer->setInterval(300);
    connect(m_focusNoteTimer, &QTimer::timeout, this, &EPubWebView::focusCurrNote);
    m_audioPlayTimer = new QTimer(this);
    m_audioPlayTimer->setInterval(500);
    connect(m_audioPlayTimer, &QTimer::timeout, this, &EPubWebView::audioPlayCheck);
    m_linkTimer = new QTimer(this);
    m_linkTimer->setSingleShot(true);
    m_linkTimer->setInterval(300);
    connect(m_linkTimer, &QTimer::timeout, this, &EPubWebView::openPendingLink);
    // A child of the view: it goes with the view, and a load stops it, so a pending reset never
    // reaches a view being taken apart or the next chapter's page.
    m_resetScrollTimer = new QTimer(this);
    m_resetScrollTimer->setSingleShot(true);
    connect(m_resetScrollTimer, &QTimer::timeout, this, &EPubWebView::resetScroll);
    m_heldPlaceExpiry = new QTimer(this);
    m_heldPlaceExpiry->setSingleShot(true);
    m_heldPlaceExpiry->setInterval(1500);
    connect(m_heldPlaceExpiry, &QTimer::timeout, this, [this] {
        if (m_relayoutDone == m_relayoutRun) {
            m_heldPlace.reset();
            m_heldMark.clear();
        }
    });

    makeOverlay();
}

bool EPubWebView::makeOverlay()
{
    if (!m_overlay.isEmpty() && QFileInfo(m_overlay).isDir())
        return true;
    // Our pages and pictures go only into a folder of this view among the process's temporary
    // files; without one nothing is written and nothing loads.
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("EPubViews"));
    if (folder.isEmpty())
        return false;
    const QString overlay = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkpath(overlay))
        return false;
    if (!m_base.isEmpty()) { // served with the folder that went away
        WebBase::stopServing(m_base);
        m_base.clear();
    }
    m_overlay = overlay;
    return true;
}

void EPubWebView::refuseLoad(const QString &path)
{
    m_inLoading = false;
    m_loaded = true; // as a failed load: the chapter counts with no pages
    m_pageCount = 0;
    m_state = {};
    m_currentUrl = path;
    m_chapterFile = splitAddress(path).file;
    m_loadAnchor.clear();
    m_loadAnchorNote.clear();
    m_loadError = tr("This chapter cannot be shown: no folder for its page could be made among "
                     "the temporary files.");
    qWarning("EPubWebView: no temporary folder for the page of %s", qPrintable(path));
    if (!m_errorLabel) {
        m_errorLabel = new QLabel(this);
        m_errorLabel->setAccessibleName(QStringLiteral("Chapter load error"));
        m_errorLabel->setAlignment(Qt::AlignCenter);
        m_errorLabel->setWordWrap(true);
        m_errorLabel->setMargin(40);
        m_errorLabel->setAutoFillBackground(true);
    }
    m_errorLabel->setText(m_loadError);
    m_errorLabel->setGeometry(rect());
    m_errorLabel->show();
    m_errorLabel->raise();
    // Told as a load's end is, after the caller's call has returned.
    QTimer::singleShot(0, this, [this, path] {
        if (m_inLoading || m_currentUrl != path || m_loadError.isEmpty())
            return;
        if (m_observer)
            m_observer->webViewLoadedWithSuccess(this, false);
        emit loadedWithSuccess(false);
    });
}

EPubWebView::~EPubWebView()
{
    // A page going away answers every script still waiting on it, with nothing. Those answers
    // must come while this view is whole, and be dropped: left to the page's own destruction
    // among this widget's children, they reached a view already taken apart.
    m_closing = true;
    delete m_web->page();
    NotificationCenter::defaultCenter()->removeObserver(this);
    --g_webViewCount;
    if (!m_base.isEmpty())
        WebBase::stopServing(m_base);
    if (m_prepared)
        discardPage(m_prepared);
    if (m_loadingPage)
        discardPage(m_loadingPage); // its maker is done with the overlay before it goes
    if (!m_overlay.isEmpty())
        QDir(m_overlay).removeRecursively();
}

int EPubWebView::webViewCount()
{
    return g_webViewCount;
}

QString EPubWebView::pageFile() const
{
    return QFileInfo(m_chapterFile).fileName();
}

void EPubWebView::resizeEvent(QResizeEvent *event)
{
    // The page still shows the layout of the size before: the place read is taken from it
    // now, before the page lays itself out for this size.
    if (m_loaded && !m_inLoading && event->oldSize().isValid() && event->oldSize() != event->size()) {
        if (!m_heldPlace) {
            const std::optional<double> at = axisScroll();
            const bool unmoved = m_placedPlace && at && std::abs(*at - m_placedScroll) < 1;
            m_heldPlace = unmoved ? *m_placedPlace : percent();
            // Paged, the screen is held by a character of its first column, the text read
            // first: a screen of two columns read at its middle would come back narrow as the
            // screen of its second column.
            const QString column = m_state.value(QStringLiteral("columnMark")).toString();
            m_heldMark = m_pageLayout == 0 ? QString()
                         : unmoved         ? m_placedMark
                         : column.isEmpty() ? currentBookMarkString()
                                            : column;
        }
        m_resizedSinceLayout = true;
        m_heldPlaceExpiry->start();
    }
    QWidget::resizeEvent(event);
    m_web->setGeometry(rect());
    m_highlightingView->setGeometry(rect());
    if (m_errorLabel)
        m_errorLabel->setGeometry(rect());
}

void EPubWebView::evaluateJavaScript(const QString &script,
                                     const std::function<void(const QVariant &)> &handler)
{
    if (script.isEmpty()) {
        if (handler)
            handler(QVariant());
        return;
    }
    QPointer<EPubWebView> self(this);
    if (!handler) {
        m_web->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        return;
    }
    m_web->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                 [self, handler](const QVariant &result) {
                                     if (self && !self->m_closing)
                                         handler(result);
                                 });
}

// --- loading -------------------------------------------------------------------------------

EPubWebView::Address EPubWebView::splitAddress(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype hash = path.indexOf(QLatin1Char('#'), slash + 1);
    if (hash < 0 || QFileInfo::exists(path))
        return {path, QString()};
    return {path.left(hash), path.mid(hash + 1)};
}

EPubWebView::Placement EPubWebView::placementOf(const QString &file) const
{
    // The book's folder is served, the chapter's own when the chapter lies outside it; our
    // pages sit in the overlay's copy of the chapter's folder, so its links resolve alike.
    const QString chapterDir = QFileInfo(file).absolutePath();
    Placement out;
    out.root = m_bookFolder.isEmpty() ? chapterDir : QFileInfo(m_bookFolder).absoluteFilePath();
    out.rel = QDir(out.root).relativeFilePath(chapterDir);
    if (out.rel.startsWith(QLatin1String(".."))) {
        out.root = chapterDir;
        out.rel.clear();
    }
    if (out.rel == QLatin1String("."))
        out.rel.clear();
    out.overlayDir = out.rel.isEmpty() ? m_overlay : m_overlay + QLatin1Char('/') + out.rel;
    return out;
}

// The chapter is read, rewritten and written out as our page by a pool thread while the main
// thread goes on and the load navigates: whichever thread reaches the page first makes it (the
// main thread when the page's request comes first), so a busy pool never holds a load up.
struct EPubWebView::PreparedPage
{
    QString chapterFile, pageFile, overlayDir, language;
    QString copyOf; // a page made alike for another view: copied
    int type = 0;
    EpubChapter::TemplateInput input;
    SharedSteps made{1};
    void make()
    {
        made.take([this](int) {
            write();
            // By its writer only: the load waiting for it, if any, is served the whole file.
            WebBase::releaseFile(pageFile);
        });
    }
    void write()
    {
        if (!copyOf.isEmpty()) {
            QFile::copy(copyOf, pageFile);
            return;
        }
        QFile in(chapterFile);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        const EpubChapter::Rewritten chapter = EpubChapter::rewrite(bytes, QFileInfo(chapterFile).fileName());
        language = EpubChapter::languageForString(chapter.body);
        QString html;
        if (type == 0) {
            EpubChapter::TemplateInput filled = input;
            filled.chapter = chapter;
            filled.fullLanguage = language;
            html = EpubChapter::formatTemplate(resources().epubTemplate, EpubChapter::templateValues(filled),
                                               language);
        } else {
            html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                  "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src "
                                  "'none'; object-src 'none'; frame-src 'none'\">") +
                   chapter.head + QStringLiteral("</head><body><div id=\"quills-bookinner\">") + chapter.body +
                   QStringLiteral("</div></body></html>");
        }
        // A plain write: the page is ours, new under its own name and read only once it is
        // released to its load, so a save file's flush to disk would buy nothing but a wait
        // on every load.
        QFile out(pageFile);
        if (out.open(QIODevice::WriteOnly))
            out.write(html.toUtf8());
    }
};

EpubChapter::TemplateInput EPubWebView::pageInput(int type) const
{
    EpubChapter::TemplateInput input;
    if (type != 0)
        return input;
    input.layout = {QSizeF(width(), height()), m_marginPro, false, m_pageLayout};
    input.fontSize = m_fontSize;
    input.fontName = m_fontName;
    input.backgroundColor = m_backGroundColor;
    input.textColor = m_textColor;
    input.defaultStyleSheet = resources().cssStyle;
    input.formatStyleSheet = resources().cssFormat + QlHighlightStyle::cssStylePrint2(QString());
    if (QColor(m_backGroundColor).lightnessF() < 0.5) {
        // A dark page: the book's own light backgrounds and dark text would stay unreadable.
        input.formatStyleSheet += QStringLiteral(
            "#quills-bookinner, #quills-bookinner * { background-color: transparent !important; "
            "color: inherit !important; border-color: #555 !important; }"
            "#quills-bookinner a { color: #7AB4FF !important; }"
            "#quills-under { mix-blend-mode: screen; }");
    } else if (QColor(m_backGroundColor) != QColor(Qt::white)) {
        // A tinted page: the book's own white boxes take the tint, its colours darken with it,
        // as a printed page's tint does; its words stay as dark as they were.
        input.formatStyleSheet += QStringLiteral("#quills-bookinner { mix-blend-mode: multiply; }");
    }
    return input;
}

bool EPubWebView::sameSettings(const EpubChapter::TemplateInput &a, const EpubChapter::TemplateInput &b)
{
    return a.layout.bounds == b.layout.bounds && a.layout.marginPro == b.layout.marginPro &&
           a.layout.narrowMargins == b.layout.narrowMargins && a.layout.pageLayout == b.layout.pageLayout &&
           a.fontSize == b.fontSize && a.fontName == b.fontName && a.backgroundColor == b.backgroundColor &&
           a.textColor == b.textColor && a.defaultStyleSheet == b.defaultStyleSheet &&
           a.formatStyleSheet == b.formatStyleSheet && a.phoneIdiom == b.phoneIdiom;
}

QString EPubWebView::newPageFile(const QString &overlayDir)
{
    // Each load a page of its own name: its states say which page they come from.
    static int pageSerial = 0;
    return overlayDir + QStringLiteral("/quills-page-%1.html").arg(++pageSerial);
}

std::shared_ptr<EPubWebView::PreparedPage> EPubWebView::startPage(const QString &file, int type,
                                                                  const QString &overlayDir,
                                                                  const EpubChapter::TemplateInput &input)
{
    QDir().mkpath(overlayDir);
    auto page = std::make_shared<PreparedPage>();
    page->chapterFile = file;
    page->overlayDir = overlayDir;
    page->pageFile = newPageFile(overlayDir);
    page->type = type;
    page->input = input;
    // The load navigates at once; its request for the page waits until the page is written,
    // and makes it on the main thread when the pool has not begun to.
    WebBase::holdFile(page->pageFile, [weak = std::weak_ptr<PreparedPage>(page)] {
        if (const std::shared_ptr<PreparedPage> p = weak.lock())
            p->make();
    });
    QThreadPool::globalInstance()->start([page] { page->make(); });
    return page;
}

void EPubWebView::discardPage(const std::shared_ptr<PreparedPage> &page)
{
    // Not made if nobody has begun; its file goes once its maker is done with it.
    page->made.drop();
    page->made.wait();
    QFile::remove(page->pageFile);
    WebBase::releaseFile(page->pageFile); // a request for it finds nothing
}

void EPubWebView::preparePage(const QString &path, int type)
{
    if (m_prepared)
        discardPage(std::exchange(m_prepared, nullptr));
    if (!makeOverlay())
        return; // the load itself is refused
    const QString file = splitAddress(path).file;
    m_prepared = startPage(file, type, placementOf(file).overlayDir, pageInput(type));
}

void EPubWebView::preparePageLike(const EPubWebView &shown, const QString &path, int type)
{
    const QString file = splitAddress(path).file;
    if (shown.m_inLoading || !shown.m_loadError.isEmpty() || shown.m_pageFile.isEmpty() ||
        shown.m_currentUrlType != type || shown.m_chapterFile != file ||
        !sameSettings(shown.m_pageInput, pageInput(type)) || !QFileInfo::exists(shown.m_pageFile)) {
        preparePage(path, type);
        return;
    }
    if (m_prepared)
        discardPage(std::exchange(m_prepared, nullptr));
    if (!makeOverlay())
        return; // the load itself is refused
    const QString dir = placementOf(file).overlayDir;
    QDir().mkpath(dir);
    auto page = std::make_shared<PreparedPage>();
    page->chapterFile = file;
    page->overlayDir = dir;
    page->pageFile = newPageFile(dir);
    page->type = type;
    page->input = pageInput(type);
    page->language = shown.m_fullLanguage;
    // Copied by the load that takes it, while `shown` still has its page: not on the pool.
    page->copyOf = shown.m_pageFile;
    m_prepared = page;
}

void EPubWebView::loadUrl(const QString &path, int type)
{
    // Another chapter opens at its start (or at its fragment): the place last read in this
    // one is not carried into it. Places asked for after this call still apply to the load.
    if (path != m_currentUrl || type != m_currentUrlType) {
        m_percent = 0;
        m_pageOff = 0;
        m_percentAtMiddle = false;
        m_loadMark.clear();
        m_heldPlace.reset();
        m_heldMark.clear();
    }
    load(path, type, false);
}

void EPubWebView::load(QString path, int type, bool reload)
{
    if (m_inLoading) {
        m_delayUrl = path;
        m_delayUrlType = type;
        m_delayTimer->start();
        return;
    }
    // The page left takes its list with it: an edit of it not yet stored is stored now.
    flushHighlightEdits();
    m_resetScrollTimer->stop(); // meant for the page this load replaces
    if (!makeOverlay()) {
        refuseLoad(path);
        return;
    }
    m_loadError.clear();
    if (m_errorLabel)
        m_errorLabel->hide();
    m_inLoading = true;
    m_pageCount = 0;
    m_loaded = false;
    m_pageReady = false;
    m_frameLoaded = false;
    m_highlightTimer->stop();
    m_delayTimer->stop();
    m_delayUrl.clear();
    m_state = {};
    m_scrollAskedAt.invalidate();
    m_placedPlace.reset();
    m_placedMark.clear();
    // A drag on the page left goes with it: its end will never come.
    showHighlighting(false);

    const Address address = splitAddress(path);
    // A reload (new font) keeps the reader's place; a new address starts at its fragment.
    if (!reload) {
        m_addressAnchor = address.fragment;
        m_percentAtMiddle = false;
    }

    m_currentUrl = path;
    m_chapterFile = address.file;
    m_currentUrlType = type;
    // The chapter's footnote texts are read beside the load; the note line asks for them.
    m_bookNoteCache = {};
    m_footNoteCache = {};
    delete m_epubXml;
    m_epubXml = nullptr;
    if (type == 0) {
        m_epubXml = footnoteRequest(address.file);
    }
    const QString chapterDir = QFileInfo(address.file).absolutePath();
    m_resPath = chapterDir.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : chapterDir + QLatin1Char('/');

    const Placement placement = placementOf(address.file);
    const QString &root = placement.root, &rel = placement.rel;

    std::shared_ptr<PreparedPage> page = std::exchange(m_prepared, nullptr);
    const EpubChapter::TemplateInput input = pageInput(type);
    if (page && !(page->chapterFile == address.file && page->type == type &&
                  page->overlayDir == placement.overlayDir && sameSettings(page->input, input))) {
        // Made for another load.
        discardPage(page);
        page.reset();
    }
    if (!m_pageFile.isEmpty())
        QFile::remove(m_pageFile); // the page of the last load
    if (!page)
        page = startPage(address.file, type, placement.overlayDir, input);
    m_pageFile = page->pageFile;
    m_pageInput = input;
    const QString name = QFileInfo(m_pageFile).fileName();

    writeResources();
    // One host per book and view: a new host is a new origin, which costs the engine a new
    // renderer process.
    if (m_base.isEmpty() || root != m_servedRoot) {
        if (!m_base.isEmpty())
            WebBase::stopServing(m_base);
        m_base = WebBase::serveFolderWithOverlay(root, m_overlay);
        m_servedRoot = root;
    }
    QUrl url(m_base);
    url.setPath(QLatin1Char('/') + (rel.isEmpty() ? QString() : rel + QLatin1Char('/')) + name);
    m_pageUrl = url.toString();
    // Presses wait until the page is ready (disabling the widget would cost the engine a
    // good part of a load).
    m_web->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setStartList(type == 0);
    m_startReport.reset();
    if (type == 0 && m_observer)
        setStartSearch(m_observer->searchText(this), m_observer->reportsSearchHits(this));
    else
        setStartSearch(QString(), false);

    if (!page->copyOf.isEmpty())
        page->make(); // copied while the view it copies still has its page
    takeLoadedPage(); // a load before that never reported (none is expected)
    m_loadingPage = page;
    m_web->load(url);
}

void EPubWebView::takeLoadedPage()
{
    const std::shared_ptr<PreparedPage> page = std::exchange(m_loadingPage, nullptr);
    if (!page)
        return;
    // Made by now when the page has come in; made here otherwise (a load that failed early).
    page->make();
    page->made.wait();
    m_fullLanguage = page->language;
    m_textLan = m_fullLanguage.left(2);
}

QString EPubWebView::mediaFolder() const
{
    // The overlay's copy of the chapter folder: files there load by their bare names.
    if (m_overlay.isEmpty())
        return {};
    const QString root = m_bookFolder.isEmpty() ? QFileInfo(m_chapterFile).absolutePath()
                                                : QFileInfo(m_bookFolder).absoluteFilePath();
    QString relDir = QDir(root).relativeFilePath(QFileInfo(m_chapterFile).absolutePath());
    if (relDir.startsWith(QLatin1String("..")) || relDir == QLatin1String("."))
        relDir.clear();
    const QString dir = relDir.isEmpty() ? m_overlay : m_overlay + QLatin1Char('/') + relDir;
    QDir().mkpath(dir);
    return dir;
}

void EPubWebView::writeResources()
{
    // The pictures sit beside every page of ours.
    const QString dir = mediaFolder();
    if (dir.isEmpty())
        return;
    const QStringList names = {QStringLiteral("trash@2x.png"), QStringLiteral("loudspeaker-symbol.png"),
                               QStringLiteral("loudspeaker-symbol-active.gif")};
    for (int i = 0; i < names.size(); ++i) {
        const QString file = dir + QLatin1Char('/') + names.at(i);
        static const QList<QByteArray> pictures = [] {
            QList<QByteArray> out;
            for (int k = 0; k < 3; ++k) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                resourcePicture(k).save(&buffer, "PNG");
                out << bytes;
            }
            return out;
        }();
        if (!QFile::exists(file)) {
            QFile out(file);
            if (out.open(QIODevice::WriteOnly))
                out.write(pictures.at(i));
        }
    }
}

bool EPubWebView::acceptNavigation(const QUrl &url, int type, bool mainFrame)
{
    if (url.host() == QLatin1String("debugger"))
        return false;
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        linkClicked(url);
        return false;
    }
    QUrl bare = url;
    bare.setFragment(QString());
    if (!mainFrame || bare.toString() != m_pageUrl)
        return false;
    if (url.hasFragment() && m_loaded && m_observer && m_observer->isNoteEditableInBookView(this, nullptr))
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("UpdateSearch"), this,
            {{QStringLiteral("text"), QStringLiteral("#") + url.fragment(QUrl::FullyDecoded)}});
    return true;
}

void EPubWebView::linkClicked(const QUrl &url)
{
    m_pendingLink = {{QStringLiteral("path"), url.path()},
                     {QStringLiteral("absoluteString"), url.toString(QUrl::FullyEncoded)},
                     {QStringLiteral("scheme"), url.scheme()},
                     {QStringLiteral("host"), url.host()}};
    if (url.hasFragment())
        m_pendingLink.insert(QStringLiteral("anchor"),
                             url.fragment(QUrl::FullyEncoded).replace(QStringLiteral("%25"), QStringLiteral("%")));
    const int click = ++m_linkClick;
    m_lockPageTap = true;
    m_unlockTapTimer->start();
    if (!url.hasFragment()) {
        m_linkTimer->start();
        return;
    }
    // A link with a fragment may be a footnote's: the page is asked for its links first, once
    // per chapter.
    QPointer<EPubWebView> self(this);
    const auto lookUp = [self, url, click] {
        if (self && click == self->m_linkClick)
            self->popUpFootnote(url, click);
    };
    if (m_footNoteCache.isEmpty())
        getFootnotes(false, [lookUp](const QVariantList &) { lookUp(); });
    else
        lookUp();
}

QStringList EPubWebView::footnoteKeysForLink(const QUrl &clicked, const QJsonArray &records,
                                             const QString &sourceUrl)
{
    // Both addresses compared by their last part, fragment included: the link's target file
    // and element.
    const auto lastPart = [](const QString &address) { return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1); };
    const QString target = lastPart(clicked.toString(QUrl::FullyEncoded));
    QStringList keys;
    for (const QJsonValue &v : records) {
        const QJsonObject r = v.toObject();
        const QJsonValue href = r.value(QStringLiteral("_href"));
        const QString xpath = r.value(QStringLiteral("_xpath")).toString();
        if (!href.isString() || xpath.isEmpty())
            continue;
        const QUrl hrefUrl(href.toString());
        if (!hrefUrl.isValid() || lastPart(hrefUrl.toString(QUrl::FullyEncoded)) != target)
            continue;
        keys << footnoteKey(href.toString(), xpath, sourceUrl);
    }
    return keys;
}

void EPubWebView::popUpFootnote(const QUrl &url, int click)
{
    const QString source = m_observer ? m_observer->sourceUrl(this) : QString();
    const QStringList keys = footnoteKeysForLink(url, m_footNoteCache, source);
    if (keys.isEmpty()) {
        followPendingLink();
        return;
    }
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // A hidden column is switched on, with no width, for as long as its footnote views are
    // needed: the popup is made from them.
    const bool shown = m_observer && m_observer->noteColumnShown(this);
    const auto restoreColumn = [this, shown, center] {
        if (shown)
            return;
        center->postNotificationName(QStringLiteral("SwitchNoteLine"), this, {{QStringLiteral("notemode"), 0}});
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->setDisableMargin(false);
    };
    if (!shown) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->setDisableMargin(true);
        center->postNotificationName(QStringLiteral("SwitchNoteLine"), this, {{QStringLiteral("notemode"), 1}});
    }
    QPointer<EPubWebView> self(this);
    const auto decide = [self, keys, click, restoreColumn] {
        if (!self)
            return;
        const bool current = click == self->m_linkClick;
        EPubWebViewDelegate *observer = self->m_observer;
        const QStringList listed = observer ? observer->noteColumnKeys(self) : QStringList();
        // In exercise mode the footnote is not popped up: the link is followed.
        const bool exercise = observer && observer->studyMode(self) == 3;
        for (const QString &key : keys) {
            if (!current || exercise || !listed.contains(key))
                continue;
            self->m_pendingLink.clear();
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("PopupLink"), self,
                                                                      {{QStringLiteral("linkKey"), key}});
            self->m_lockPageTap = true;
            self->m_unlockTapTimer->start();
            restoreColumn();
            return;
        }
        restoreColumn();
        if (current)
            self->followPendingLink();
    };
    // The column holds the views of this chapter's places once it has been handed them: a
    // column switched on just now gets them before it is asked; an empty one gets them for
    // the next click.
    const bool listEmpty = !m_observer || m_observer->noteColumnKeys(this).isEmpty();
    if (!shown) {
        updateNoteline({}, decide);
        return;
    }
    if (listEmpty)
        updateNoteline();
    decide();
}

void EPubWebView::followPendingLink()
{
    // A double tap since the click has cancelled it.
    if (!m_pendingLink.isEmpty())
        m_linkTimer->start();
}

void EPubWebView::openPendingLink()
{
    const QVariantMap link = m_pendingLink;
    m_pendingLink.clear();
    if (link.isEmpty())
        return;
    const QString scheme = link.value(QStringLiteral("scheme")).toString().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The address as clicked: paths and queries may be case-sensitive.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WebDownload"), this,
            {{QStringLiteral("url"), link.value(QStringLiteral("absoluteString"))}});
        return;
    }
    if (scheme == QLatin1String("file")) {
        // A page of this computer that the book's own page was made from leads to its other
        // pages, in the browser as a web link does, while they are there.
        const QUrl url(link.value(QStringLiteral("absoluteString")).toString());
        if (!WebBrowsing::isLocalPageAddress(url))
            return;
        NotificationCenter *center = NotificationCenter::defaultCenter();
        if (QFileInfo(url.toLocalFile()).isFile())
            center->postNotificationName(
                QStringLiteral("WebDownload"), this,
                {{QStringLiteral("url"), url.toString()}, {QStringLiteral("localLink"), true}});
        else // moved, or the book is read on another computer
            center->postNotificationName(
                QStringLiteral("ShowHUD"), this,
                {{QStringLiteral("message"), tr("The page %1 is not on this computer")
                                                 .arg(QDir::toNativeSeparators(url.toLocalFile()))},
                 {QStringLiteral("duration"), 2.0}});
        return;
    }
    // Only a page of this book goes further; other schemes (ours for other hosts, the
    // application's own links, mail…) are not followed.
    if (scheme != NoteHtml::kScheme || link.value(QStringLiteral("host")).toString() != QUrl(m_base).host())
        return;
    if (link.value(QStringLiteral("path")).toString() == QUrl(m_pageUrl).path()) {
        // A fragment of this very chapter.
        setAnchor(QUrl::fromPercentEncoding(link.value(QStringLiteral("anchor")).toString().toUtf8()));
        return;
    }
    const QString root = m_bookFolder.isEmpty() ? QFileInfo(m_chapterFile).absolutePath()
                                                : QFileInfo(m_bookFolder).absoluteFilePath();
    const QString path = QDir::cleanPath(root + link.value(QStringLiteral("path")).toString());
    if (!path.startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
        return;
    if (m_observer)
        m_observer->webViewOpenLink(this, path, link.value(QStringLiteral("anchor")).toString());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CancelPopupLink"), this);
}

void EPubWebView::onLoadFinished(bool ok)
{
    if (!m_inLoading)
        return;
    if (!ok) {
        takeLoadedPage();
        m_loadAnchor.clear();
        m_loadAnchorNote.clear();
        m_web->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_loaded = true;
        m_inLoading = false;
        if (m_observer)
            m_observer->webViewLoadedWithSuccess(this, false);
        emit loadedWithSuccess(false);
        return;
    }
    m_frameLoaded = true;
    if (m_pageReady) {
        afterLoad();
        return;
    }
    // Our scripts announce themselves over the channel; a page where they cannot (a document
    // they fail on) still finishes loading, without the mirror.
    const QString url = m_pageUrl;
    QTimer::singleShot(5000, this, [this, url] {
        if (m_inLoading && m_frameLoaded && !m_pageReady && url == m_pageUrl)
            afterLoad();
    });
}

void EPubWebView::onPageReady()
{
    m_pageReady = true;
    if (m_frameLoaded && m_inLoading)
        afterLoad();
}

void EPubWebView::afterLoad()
{
    takeLoadedPage();
    refreshHighlightMode();
    const bool readOnly = m_observer && m_observer->notEditable(this);
    const bool editable = !m_observer || m_observer->isNoteEditableInBookView(this, nullptr);
    // The page shows its chapter once it has loaded; where our scripts failed, from here.
    QString script = QStringLiteral("document.documentElement.classList.remove('quills-loading');"
                                    "allReadOnly = %1;defaultCss = %2;")
                         .arg(readOnly ? QStringLiteral("true") : QStringLiteral("false"),
                              jsString(defaultHighlightStyle()));
    if (!editable)
        script += QStringLiteral("window.dragHighlightEnable = false;");
    // The page reported its page count and anchors with its first state: no round trip here.
    evaluateJavaScript(script);
    m_pageCount = unsigned(std::max<qint64>(1, m_state.value(QStringLiteral("pageCount")).toInteger(1)));
    const QString search = m_observer ? m_observer->searchText(this) : QString();
    // The page marked the text it was handed at its start; another is marked now. A page
    // loaded without a text holds no marks, whatever the page before it held.
    if (!search.isEmpty() && m_state.value(QStringLiteral("search")).toString() != search)
        evaluateJavaScript(QStringLiteral("highlightSearchResults(%1);").arg(jsString(search)));
    m_lastSearchString = search;
    m_loaded = true; // anchors are read from the mirror
    const QString anchor = !m_loadAnchor.isEmpty() ? m_loadAnchor : m_addressAnchor;
    if (!anchor.isEmpty()) {
        // An element the chapter lacks leaves the page where it is.
        const double p = percentOfAnchor(anchor);
        if (p >= 0) {
            m_percent = p;
            m_percentAtMiddle = false;
        }
    }
    m_loadAnchor.clear();
    m_addressAnchor.clear();
    m_inLoading = false;
    m_percentLock = false;
    scheduleResetScroll(300);
    doLoadHighlights();
    // The highlights drawn as the page started were placed on its first layout, which the
    // chapter can still change (its place applied, late fonts and pictures): once it has
    // settled they are placed again where their text now lies.
    if (m_currentUrlType == 0 && !m_bookNotes.isEmpty()) {
        const QString page = m_pageFile;
        QTimer::singleShot(400, this, [this, page] {
            if (m_loaded && !m_inLoading && page == m_pageFile)
                evaluateJavaScript(QStringLiteral("if (highlightList.length) {lockHighlightChangedEvent = true;"
                                                  "reloadAllHighlights();lockHighlightChangedEvent = false;}"));
        });
    }
    // Resized while it loaded: the page was made for the size before, and is laid out again
    // for this one (its highlights with it).
    if (m_currentUrlType == 0 && m_pageInput.layout.bounds != QSizeF(size()))
        QTimer::singleShot(0, this, [this] {
            if (m_loaded && !m_inLoading)
                rePaginate();
        });
    if (m_observer && m_observer->webViewIsVisible(this))
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"), this);
    m_web->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (m_observer)
        m_observer->webViewLoadedWithSuccess(this, true);
    emit loadedWithSuccess(true);
}

void EPubWebView::doLoadHighlights()
{
    // The page's first state shows whether it drew the list it found at its start (a list
    // changed or sent during the load has a later sequence).
    const bool drawn = m_startListSeq != 0 && m_startListSeq == m_listSeq &&
                       m_state.value(QStringLiteral("listSeq")).toInt(-1) == m_startListSeq;
    if (!drawn)
        loadHighlights();
    m_startListSeq = 0;
    applyPositions();
    if (m_loadHit.rank >= 0) {
        const PendingHit hit = std::exchange(m_loadHit, {});
        if (hit.url == m_currentUrl)
            showSearchHit(hit.text, hit.rank);
    }
    if (m_loadAnchorNote.isEmpty())
        return;
    const QString id = m_loadAnchorNote;
    m_loadAnchorNote.clear();
    const bool noselect = m_loadAnchorNoSelect, nomenu = m_loadAnchorNoMenu;
    m_loaded = true;
    setAnchorNote(id, noselect, !nomenu);
}

void EPubWebView::applyPositions()
{
    if (!m_loadMark.isEmpty()) {
        placeHeld(m_percent, std::exchange(m_loadMark, {}), {});
        return;
    }
    if (m_percent > 0) {
        if (m_percentAtMiddle)
            setPercentAtMiddle(m_percent);
        else
            setPercent(m_percent);
    }
    if (m_pageOff > 0)
        setPageOff(m_pageOff);
}

void EPubWebView::onState(const QJsonObject &state)
{
    // Each load makes a page of its own name, which its states carry: a state of a page this
    // view has since left (the late first state of the page before, say, after its load had
    // timed out) must not pass for the new page's.
    if (state.value(QStringLiteral("page")).toString() != QFileInfo(m_pageFile).fileName())
        return;
    m_state = state;
    // A state the page read before it ran the last scroll asked of it would take the mirror
    // back to the place left: turns made quickly one after the other would then start from
    // there again. Such a state (the place left, shortly after the scroll was asked) keeps the
    // place asked for; any other place is the page's own.
    if (m_scrollAskedAt.isValid()) {
        QJsonArray scroll = m_state.value(QStringLiteral("scroll")).toArray();
        const bool stale = scroll.size() >= 4 && std::abs(scroll.at(0).toDouble() - m_scrollFrom.x()) < 1 &&
                           std::abs(scroll.at(1).toDouble() - m_scrollFrom.y()) < 1 &&
                           m_scrollAskedAt.elapsed() < 700;
        if (!stale) {
            m_scrollAskedAt.invalidate();
        } else {
            scroll[0] = m_scrollAsked.x();
            scroll[1] = m_scrollAsked.y();
            m_state.insert(QStringLiteral("scroll"), scroll);
        }
    }
    const QJsonArray inner = m_state.value(QStringLiteral("inner")).toArray();
    if (inner.size() >= 2 && m_web->width() > 0)
        m_scale = inner.at(0).toDouble() / m_web->width();
    followPageCount();
    emit stateChanged();
    if (m_state.value(QStringLiteral("ready")).toBool()) {
        const QJsonValue hits = m_state.value(QStringLiteral("hits"));
        const QJsonValue layout = m_state.value(QStringLiteral("layout"));
        if (hits.isString() && layout.isString())
            m_startReport = SearchReport{hits.toString(), layout.toString()};
        onPageReady();
    }
}

// --- highlights ----------------------------------------------------------------------------

QByteArray EPubWebView::highlightListJson() const
{
    const QString folder = mediaFolder();
    const auto tool = QlModelTool::globalInstance();
    // Comment pictures are written beside our page: without its folder they are left out.
    return EpubChapter::highlightRecordsJson(
        m_bookNotes, defaults()->boolForKey(QStringLiteral("quillon_epubembedded")), [&](QlBookNote *note) {
            return folder.isEmpty() ? QJsonArray() : EpubNoteLinks::getNoteLinks(note, folder, false, tool.get());
        });
}

// The page draws the chapter's highlights as it starts, from a script of our world that runs
// before it, and reports them with its first state: sending them after its ready message would
// cost a round trip and a second drawing per chapter.
void EPubWebView::setStartList(bool withList)
{
    QWebEngineScriptCollection &scripts = m_web->page()->scripts();
    for (const QWebEngineScript &old : scripts.find(QStringLiteral("epub-start-list")))
        scripts.remove(old);
    m_startListSeq = 0;
    if (!withList || m_bookNotes.isEmpty())
        return;
    m_startListSeq = ++m_listSeq;
    QWebEngineScript script;
    script.setName(QStringLiteral("epub-start-list"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral("window.quillsStartList = {seq: %1, json: %2};")
                             .arg(m_startListSeq)
                             .arg(EpubChapter::jsonAsScriptString(highlightListJson())));
    scripts.insert(script);
}

// The search goes to the page the same way, so its first state can carry the hits: marking
// them after the load and asking for them would cost two round trips a chapter. A pass hands
// every chapter the same text, so the script is replaced only when the text changes.
void EPubWebView::setStartSearch(const QString &text, bool report)
{
    const QString source = text.isEmpty() && !report
                               ? QString()
                               : QStringLiteral("window.quillsStartSearch = {text: %1, report: %2};")
                                     .arg(jsString(text), report ? QStringLiteral("true") : QStringLiteral("false"));
    if (source == m_startSearchSource)
        return;
    m_startSearchSource = source;
    QWebEngineScriptCollection &scripts = m_web->page()->scripts();
    for (const QWebEngineScript &old : scripts.find(QStringLiteral("epub-start-search")))
        scripts.remove(old);
    if (source.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(QStringLiteral("epub-start-search"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    scripts.insert(script);
}

void EPubWebView::loadHighlights()
{
    m_highlightTimer->stop();
    m_startListSeq = 0;
    const QByteArray base64 = highlightListJson().toBase64();
    ++m_listSeq;
    evaluateJavaScript(QStringLiteral("lockHighlightChangedEvent = true;focusItem = null;var tmp = "
                                      "Base64.decode(\"%1\");highlightList = JSON.parse(tmp);"
                                      "reloadAllHighlights();lockHighlightChangedEvent = false;"
                                      "setListSequence(%2);defaultCss = %3;")
                           .arg(QString::fromLatin1(base64))
                           .arg(m_listSeq)
                           .arg(jsString(defaultHighlightStyle())));
    // Highlights drawn (focus, comments taking room) can move the page off its axis.
    scheduleResetScroll(2000);
}

void EPubWebView::followPageCount()
{
    if (!m_loaded || m_inLoading)
        return; // the load takes the count of its page's first state
    const qint64 count = m_state.value(QStringLiteral("pageCount")).toInteger(0);
    if (count <= 0 || unsigned(count) == m_pageCount)
        return;
    m_pageCount = unsigned(count);
    if (m_observer)
        m_observer->webViewRefreshPageCount(this);
}

void EPubWebView::refreshSearchResult()
{
    const QString t = m_observer ? m_observer->searchText(this) : QString();
    if (t == m_lastSearchString || (t.isEmpty() && m_lastSearchString.isEmpty()))
        return;
    if (t.isEmpty() || t == QLatin1String("###SKIM###"))
        evaluateJavaScript(QStringLiteral("highlightSearchResults();lockHighlightChangedEvent = true;"
                                          "reloadAllHighlights();lockHighlightChangedEvent = false;"));
    else
        evaluateJavaScript(QStringLiteral("highlightSearchResults(%1);").arg(jsString(t)));
    m_lastSearchString = t;
}

QString EPubWebView::defaultHighlightStyle()
{
    const QString s = defaults()->stringForKey(QStringLiteral("default_highlightStyle"));
    return s.isEmpty() ? QStringLiteral("quills-annotation0") : s;
}

QString EPubWebView::getHighlightStyleFromColorType(int colorType, int fillType)
{
    if (fillType < 0)
        return QStringLiteral("quills-annotation%1").arg(colorType & 0xf, 0, 16);
    return QStringLiteral("quills-annotation%1%2").arg(fillType).arg(colorType & 0xf, 0, 16);
}

int EPubWebView::highStyleColorType(const QString &style)
{
    return EpubChapter::highStyleColorType(style);
}

void EPubWebView::setColorType(int n, bool refreshNote, bool rawColorType)
{
    int c = n;
    const QList<int> queue = QlColorQueue::read(defaults());
    if (!rawColorType)
        c = queue.value(c, c);
    if (!refreshNote) {
        defaults()->setStringForKey(
            getHighlightStyleFromColorType(c, QlHighlightStyle::highStyleFillTypeForStyle(defaultHighlightStyle())),
            QStringLiteral("default_highlightStyle"));
        return;
    }
    QlBookNote *note = currNote();
    if (!note)
        return;
    if (m_observer)
        m_observer->beginUndoGroup(this, QStringLiteral("changeNoteStyle"), note->noteid(), note->topicid());
    const QString style = getHighlightStyleFromColorType(c, EpubChapter::highStyleFillType(note->highlight_style()));
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTime());
    if (QlColorQueue::useColor(defaults(), c))
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateColorQueueMenu"), this);
    m_tempHighlightStyle = style;
    QTimer::singleShot(500, this, [this] { m_tempHighlightStyle.clear(); });
    defaults()->setStringForKey(style, QStringLiteral("default_highlightStyle"));
    const int colour = EpubChapter::highStyleColorType(style) & 0xf;
    evaluateJavaScript(QStringLiteral("defaultCss = %1;setFocusCss(%1,%2,%3);")
                           .arg(jsString(style),
                                jsString(QStringLiteral("quills-annotation-border%1").arg(colour, 0, 16)),
                                jsString(QStringLiteral("quills-annotation-background%1").arg(colour, 0, 16))));
    noteStyleChanged(note);
}

void EPubWebView::noteStyleChanged(QlBookNote *note)
{
    if (m_observer) {
        m_observer->endUndoGroup(this);
        m_observer->setTopicDirty(this, note->topicid());
    }
    // The note itself: the notebook panes read its notebook from it (a pane of another
    // notebook lets it pass) and select it, and the child maps focus it.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ReloadDigestNotes"), this,
        {{QStringLiteral("note"), QVariant::fromValue(note)},
         {QStringLiteral("noteid"), note->noteid()},
         {QStringLiteral("command"), QStringLiteral("modify")}});
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
}

void EPubWebView::highStyleColor(int position)
{
    if (currNote())
        setColorType(position);
    else
        QTimer::singleShot(200, this, [this, position] { setColorType(position); });
}

void EPubWebView::setFillType(int fillType)
{
    QlBookNote *note = currNote();
    if (!note)
        return;
    if (m_observer)
        m_observer->beginUndoGroup(this, QStringLiteral("changeNoteStyle"), note->noteid(), note->topicid());
    const int colour = EpubChapter::highStyleColorType(note->highlight_style());
    const QString style = getHighlightStyleFromColorType(colour, fillType);
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTime());
    m_tempHighlightStyle = style;
    QTimer::singleShot(500, this, [this] { m_tempHighlightStyle.clear(); });
    defaults()->setStringForKey(style, QStringLiteral("default_highlightStyle"));
    evaluateJavaScript(QStringLiteral("defaultCss = %1;setFocusCss(%1,%2,%3);")
                           .arg(jsString(style),
                                jsString(QStringLiteral("quills-annotation-border%1").arg(colour & 0xf, 0, 16)),
                                jsString(QStringLiteral("quills-annotation-background%1").arg(colour & 0xf, 0, 16))));
    noteStyleChanged(note);
}

void EPubWebView::enablePanHighlight()
{
    evaluateJavaScript(QStringLiteral("window.panHighlight = true;"));
}

void EPubWebView::disablePanHighlight()
{
    evaluateJavaScript(QStringLiteral("window.panHighlight = false;"));
}

void EPubWebView::setScrollEnabled(bool on)
{
    m_scrollEnabled = on;
    evaluateJavaScript(on ? QStringLiteral("holdScroll(false); true;") : QStringLiteral("holdScroll(true); true;"));
}

void EPubWebView::refreshHighlightMode()
{
    // With the reader's select tool a drag selects the words (to copy them); with its excerpt
    // tool it highlights them.
    const bool editable = m_observer && m_observer->isNoteEditableInBookView(this, nullptr) &&
                          m_observer->webViewCanHighlight(this) && !m_observer->pencilMode(this);
    const int mode = m_observer ? m_observer->highlightMode(this) : 0;
    const bool on = editable && mode >= 1;
    evaluateJavaScript(on ? QStringLiteral("window.panHighlight = true;") : QStringLiteral("window.panHighlight = false;"));
    // A rectangle over the text highlights what lies between its corners: drawn by a plain
    // drag with the rectangle tool, by a drag with Alt held with any other.
    evaluateJavaScript(QStringLiteral("window.rectSelect = %1;").arg(!editable ? 0 : mode == 2 ? 2 : 1));
}

// --- page events ---------------------------------------------------------------------------

void EPubWebView::dispatchEvent(const QString &rawPath)
{
    const QString path = rawPath;
    if (!path.startsWith(QLatin1String("/events/")))
        return;
    emit pageEvent(path);
    const QStringList parts = path.split(QLatin1Char('/'));
    const QString name = parts.value(2);
    if (name == QLatin1String("startHighlighting") || name == QLatin1String("onHighlighting")) {
        // The page pushed its rectangles with the state that came before the event.
        const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
        m_highlightingRects = viewRects(m_state.value(QStringLiteral("highlightingRects")),
                                        s.size() >= 2 ? QPointF(s.at(0).toDouble(), s.at(1).toDouble()) : QPointF());
        showHighlighting(true);
        return;
    }
    if (name == QLatin1String("endHighlighting")) {
        showHighlighting(false);
        return;
    }
    if (name == QLatin1String("endSelection")) {
        // The page pushed its state first: the selection is known.
        openSelectionMenu();
        return;
    }
    if (name == QLatin1String("tap")) {
        tapRecognized(QPointF(parts.value(3).toDouble(), parts.value(4).toDouble()),
                      QUrl::fromPercentEncoding(parts.value(5).toUtf8()));
        pictureTapped(QUrl::fromPercentEncoding(parts.value(6).toUtf8()));
        return;
    }
    if (name == QLatin1String("localLink")) {
        const QUrl url(QUrl::fromPercentEncoding(parts.value(3).toUtf8()));
        if (WebBrowsing::isLocalPageAddress(url))
            linkClicked(url);
        return;
    }
    if (name == QLatin1String("doubleTap")) {
        doubleTapRecognized(QPointF(parts.value(3).toDouble(), parts.value(4).toDouble()),
                            QUrl::fromPercentEncoding(parts.value(5).toUtf8()),
                            QUrl::fromPercentEncoding(parts.value(6).toUtf8()));
        return;
    }
    if (name == QLatin1String("rectSelect")) {
        const QPointF from(parts.value(3).toDouble(), parts.value(4).toDouble());
        const QPointF to(parts.value(5).toDouble(), parts.value(6).toDouble());
        zoomSelectFromStartPoint(from, to);
        return;
    }
    if (name == QLatin1String("pageTurn")) {
        const int turn = parts.value(3).toInt();
        if (m_observer && m_scrollEnabled && (turn == 1 || turn == -1))
            m_observer->webViewTurnPage(this, turn);
        return;
    }
    if (name == QLatin1String("tapNote")) {
        QlBookNote *note = findNote(QUrl::fromPercentEncoding(parts.value(3).toUtf8()));
        if (note && (!m_observer || m_observer->isNoteEditableInBookView(this, note)))
            QTimer::singleShot(200, this, [this, id = note->noteid()] {
                if (QlBookNote *n = findNote(id))
                    NotificationCenter::defaultCenter()->postNotificationName(
                        QStringLiteral("PopupEditNote"), this,
                        {{QStringLiteral("note"), QVariant::fromValue(n)},
                         {QStringLiteral("hasNoteLine"), m_observer && m_observer->cardHasNoteLine(this)},
                         {QStringLiteral("autoAddText"), true}});
            });
        return;
    }
    if (name == QLatin1String("playStopAudio")) {
        const QString noteid = QUrl::fromPercentEncoding(parts.value(3).toUtf8());
        const QString hash = QUrl::fromPercentEncoding(parts.value(4).toUtf8());
        NotePlayer &player = NotePlayer::sharedInstance();
        if (!player.isAvailable())
            return; // audio comes with media playback
        // Notes read aloud play their audio between the spoken parts: a page request would
        // cut into that.
        if (SpeechService::shared().speaking())
            return;
        const auto tool = QlModelTool::globalInstance();
        player.playStopAudio(hash, noteid, [tool](const QString &h) {
            return tool ? tool->getMediaFromHash(h) : QByteArray();
        });
        m_audioPlayTimer->start();
        audioPlayCheck();
        return;
    }
    if (name == QLatin1String("highlightToggle")) {
        QlBookNote *note = findNote(QUrl::fromPercentEncoding(parts.value(3).toUtf8()));
        const QString noteid = note ? note->noteid() : QString();
        const bool was = defaults()->boolForKey(QStringLiteral("quillon_epubembedded"));
        if (!was)
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("EnableEpubEmbedded"), {});
        defaults()->setBoolForKey(!was, QStringLiteral("quillon_epubembedded"));
        // Every open chapter follows the setting; this one then keeps the toggled note in
        // sight, as its comments just grew or shrank the page around it.
        QTimer::singleShot(100, this, [this] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("EpubRefreshHighlightsToggle"), this);
        });
        QTimer::singleShot(100, this, [this, noteid] { setAnchorNote(noteid, true, false); });
        return;
    }
    const bool added = name == QLatin1String("highlightAdded");
    const bool highlightEvent = added || name == QLatin1String("highlightDeleted") ||
                                name == QLatin1String("highlightChanged") ||
                                name == QLatin1String("highlightChangedNoMenu") ||
                                name == QLatin1String("highlightFocusChanged");
    if (!highlightEvent)
        return;
    if (m_observer)
        m_observer->dismissReference(this);
    showHighlighting(false);
    m_highlightTimer->stop();
    if (name != QLatin1String("highlightFocusChanged")) {
        m_lastHighlightEdit.start();
        if (added)
            refreshHighlights(0.0);
        else
            refreshHighlights(std::nullopt);
    }
    if (added && m_observer && m_observer->notEditable(this)) {
        // A read-only board keeps nothing: the highlight just drawn goes again.
        evaluateJavaScript(QStringLiteral("focusId(%1);deleteFocus();").arg(jsString(parts.value(3))));
    }
    const bool menuEvent = added || name == QLatin1String("highlightChanged") ||
                           name == QLatin1String("highlightFocusChanged");
    if (menuEvent && !(added && defaults()->boolForKey(QStringLiteral("quillon_nomenuonnewhighlight"))))
        QTimer::singleShot(0, this, [this] { refreshContextMenu(); });
    if (menuEvent)
        m_focusNoteTimer->start();
    if (m_observer) {
        m_observer->clearToggle(this);
        m_observer->refreshNoteline(this);
    }
    m_lockPageTap = true;
    m_unlockTapTimer->start();
}

void EPubWebView::showHighlighting(bool on)
{
    m_highlighting = on;
    if (!on)
        m_highlightingRects.clear();
    m_highlightingView->setVisible(on);
    if (on) {
        m_highlightingView->raise();
        m_highlightingView->update();
    }
}

QList<QRectF> EPubWebView::viewRects(const QJsonValue &rects, QPointF scroll)
{
    // A list, or an object keyed by the rectangles' numbers (its keys say nothing).
    QJsonArray items;
    if (rects.isArray())
        items = rects.toArray();
    else if (rects.isObject())
        for (const QJsonValue &v : rects.toObject())
            items.append(v);
    QList<QRectF> out;
    for (const QJsonValue &v : std::as_const(items)) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        const QJsonValue l = r.value(QStringLiteral("left")), t = r.value(QStringLiteral("top")),
                         w = r.value(QStringLiteral("width")), h = r.value(QStringLiteral("height"));
        if (!l.isDouble() || !t.isDouble() || !w.isDouble() || !h.isDouble())
            continue;
        out << QRectF(l.toDouble() - scroll.x(), t.toDouble() - scroll.y(), w.toDouble(), h.toDouble());
    }
    return out;
}

QVariant EPubWebView::audioPlayInfo(const QString &currentPlay, const QString &currentAudio, double seconds)
{
    if (currentPlay.isEmpty() && currentAudio.isEmpty())
        return {};
    const qint64 whole = qint64(std::max(0.0, seconds));
    QVariantMap info{{QStringLiteral("_progress"), QStringLiteral("%1:%2")
                                                       .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
                                                       .arg(whole % 60, 2, 10, QLatin1Char('0'))},
                     {QStringLiteral("_currentAudio"), currentAudio}};
    if (!currentPlay.isEmpty())
        info.insert(QStringLiteral("_currentPlay"), currentPlay);
    return info;
}

void EPubWebView::audioPlayCheck()
{
    const NotePlayer &player = NotePlayer::sharedInstance();
    const QString playing = player.currentPlay();
    if (playing.isEmpty())
        m_audioPlayTimer->stop();
    const QVariant info = audioPlayInfo(playing, player.currentAudio(), player.currentTime());
    // As JSON the record is a script value; the page then marks the audio comments it shows.
    evaluateJavaScript(QStringLiteral("curr_playinfo = %1;refreshPlayInfo();")
                           .arg(info.isValid() ? QString::fromUtf8(QJsonDocument::fromVariant(info).toJson(QJsonDocument::Compact))
                                               : QStringLiteral("null")));
}

void EPubWebView::refreshHighlights(std::optional<double> delay)
{
    refreshPageCount();
    if (!m_observer)
        return;
    m_highlightTimer->stop();
    const double d = delay.value_or(1.0);
    if (d <= 0)
        reconcileNow();
    else
        m_highlightTimer->start(int(d * 1000));
}

void EPubWebView::flushHighlightEdits()
{
    if (m_deleteTimer->isActive()) {
        m_deleteTimer->stop();
        const QString id = std::exchange(m_deleteNoteId, QString());
        if (findNote(id)) {
            // The page's list without the note is what the page reports once it deletes it;
            // the page is told to, should it stay.
            QJsonArray list = m_state.value(QStringLiteral("list")).toArray();
            for (qsizetype i = list.size() - 1; i >= 0; --i) {
                if (list.at(i).toObject().value(QStringLiteral("_id")).toString() == id)
                    list.removeAt(i);
            }
            m_state.insert(QStringLiteral("list"), list);
            if (m_state.value(QStringLiteral("focus")).toString() == id)
                m_state.insert(QStringLiteral("focus"), QJsonValue());
            evaluateJavaScript(QStringLiteral("focusId(%1);deleteFocus();").arg(jsString(id)));
            reconcileNow();
            return;
        }
    }
    if (m_highlightTimer->isActive())
        reconcileNow();
}

QString EPubWebView::pendingDeletion() const
{
    return m_deleteTimer->isActive() ? m_deleteNoteId : QString();
}

void EPubWebView::reconcileNow()
{
    m_highlightTimer->stop();
    const EpubHighlightSync::PageList list = EpubHighlightSync::checkedList(
        m_state.value(QStringLiteral("list")), m_state.value(QStringLiteral("listSeq")),
        m_state.value(QStringLiteral("complete")), m_listSeq);
    if (!list.usable || !m_observer)
        return;
    EpubHighlightSync::Hooks hooks;
    hooks.newNote = [this](const QString &id) { return m_observer->webViewNewBookNote(this, id); };
    hooks.deleteNote = [this](QlBookNote *note) { m_observer->webViewDeleteBookNote(this, note); };
    const QString topic = m_observer->currTopicId(this);
    hooks.beginGroup = [this, topic](const QString &name, const QString &id) {
        m_observer->beginUndoGroup(this, name, id, topic);
    };
    hooks.endGroup = [this] { m_observer->endUndoGroup(this); };
    hooks.currentCount = [] { return QlCoachTaskManager::sharedInstance()->taskEPUBHighlightCount(); };
    hooks.counted = [this](int count) {
        QlCoachTaskManager::sharedInstance()->setTaskEPUBHighlightCount(count);
        if (count % 16 == 0)
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"), this);
    };
    const EpubHighlightSync::Outcome outcome = EpubHighlightSync::reconcile(m_bookNotes, list.records, hooks);
    m_unplaced = outcome.unplaced;
}

QlBookNote *EPubWebView::findNote(const QString &noteid) const
{
    for (QlBookNote *note : m_bookNotes) {
        if (note->noteid() == noteid)
            return note;
    }
    return nullptr;
}

void EPubWebView::setBookNotes(const QList<QlBookNote *> &notes)
{
    m_bookNotes = notes;
    m_startListSeq = 0; // the page's start list is not this one
    // A note shown in this notebook by reference to another one's is drawn as that note,
    // which carries its look and text.
    for (QlBookNote *note : std::as_const(m_bookNotes))
        if (note)
            note->switchReference();
    std::stable_sort(m_bookNotes.begin(), m_bookNotes.end(), [](QlBookNote *a, QlBookNote *b) {
        const bool ga = !a->groupnoteid().isEmpty(), gb = !b->groupnoteid().isEmpty();
        if (ga != gb)
            return !ga;
        return a->zLevel() < b->zLevel();
    });
    // A note gone from the chapter (deleted or undone elsewhere) takes its menu and the page's
    // focus with it: their commands would act on nothing.
    if (m_noteMenu && !m_noteMenuNoteId.isEmpty() && !findNote(m_noteMenuNoteId))
        m_noteMenu->dismissAnimated(false);
    const QJsonValue focus = m_state.value(QStringLiteral("focus"));
    if (focus.isString() && !findNote(focus.toString()))
        clearFocus();
    if (m_loaded)
        loadHighlights();
}

// --- positions -----------------------------------------------------------------------------

int EPubWebView::pageForPercent(double p, double contentWidth, double viewWidth)
{
    if (viewWidth <= 0)
        return 0;
    const double x = std::max(0.0, std::min(contentWidth * p, contentWidth - viewWidth));
    return int(std::floor(x / viewWidth + 0.01));
}

void EPubWebView::scrollTo(double x, double y)
{
    evaluateJavaScript(QStringLiteral("window.scrollTo(%1,%2);").arg(x, 0, 'f', 1).arg(y, 0, 'f', 1));
    QJsonArray scroll = m_state.value(QStringLiteral("scroll")).toArray();
    if (scroll.size() >= 4) {
        m_scrollFrom = QPointF(scroll.at(0).toDouble(), scroll.at(1).toDouble());
        scroll[0] = x;
        scroll[1] = y;
        m_state.insert(QStringLiteral("scroll"), scroll);
        m_scrollAsked = QPointF(x, y);
        m_scrollAskedAt.start();
    }
}

double EPubWebView::percent()
{
    if (m_loaded && !m_percentLock) {
        const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
        const QJsonArray in = m_state.value(QStringLiteral("inner")).toArray();
        if (s.size() >= 4 && in.size() >= 2) {
            const double v = m_pageLayout == 0
                                 ? (s.at(1).toDouble() + in.at(1).toDouble() / 2) / std::max(1.0, s.at(3).toDouble())
                                 : (s.at(0).toDouble() + in.at(0).toDouble() / 2) / std::max(1.0, s.at(2).toDouble());
            m_percent = std::min(v, 1.0);
        }
    }
    return m_percent;
}

void EPubWebView::setPercent(double p)
{
    if (m_percentLock)
        return;
    m_percent = p;
    m_percentAtMiddle = false;
    m_placedMark.clear();
    m_loadMark.clear(); // a place asked for later wins
    if (!m_loaded) {
        m_addressAnchor.clear();
        return;
    }
    const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
    const QJsonArray in = m_state.value(QStringLiteral("inner")).toArray();
    if (s.size() < 4 || in.size() < 2)
        return;
    // The place asked for is kept with the scroll it gives: a change of size before the page
    // moves again puts back this place, not the middle of the screen it gave (a place in the
    // first column of a wide screen would otherwise land on the screen after it once narrow).
    if (m_pageLayout == 0) {
        const double h = s.at(3).toDouble();
        const double y = std::max(0.0, std::min(h * p, h - in.at(1).toDouble()));
        scrollTo(0, y);
        m_placedPlace = std::min(1.0, (y + in.at(1).toDouble() / 2) / std::max(1.0, h));
        m_placedScroll = y;
    } else {
        const double w = in.at(0).toDouble();
        const double x = pageForPercent(p, s.at(2).toDouble(), w) * w;
        scrollTo(x, 0);
        m_placedPlace = p;
        m_placedScroll = x;
    }
}

void EPubWebView::setPercentAtMiddle(double p)
{
    if (m_pageLayout == 0) {
        const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
        const QJsonArray in = m_state.value(QStringLiteral("inner")).toArray();
        if (s.size() >= 4 && in.size() >= 2 && s.at(3).toDouble() > 0)
            p = std::max(0.0, p - in.at(1).toDouble() / 2 / s.at(3).toDouble());
    }
    setPercent(p);
}

void EPubWebView::placeHeld(double s, const QString &mark, const std::function<void()> &placed)
{
    const QStringList parts = mark.split(QLatin1Char('|'));
    bool whole = false;
    const int offset = parts.size() >= 2 ? parts.at(1).toInt(&whole) : 0;
    if (m_pageLayout == 0 || parts.size() < 2 || parts.at(0).isEmpty() || !whole) {
        setPercentAtMiddle(s);
        if (placed)
            placed();
        return;
    }
    evaluateJavaScript(QStringLiteral("notePosPercent(%1,%2);").arg(jsString(parts.at(0))).arg(offset),
                       [this, s, mark, placed](const QVariant &answer) {
                           bool ok = false;
                           const double p = answer.toDouble(&ok);
                           if (ok && p >= 0) {
                               setPercent(p);
                               m_placedMark = mark; // the same screen again while unmoved
                           } else {
                               setPercentAtMiddle(s);
                           }
                           if (placed)
                               placed();
                       });
}

void EPubWebView::lockPercent()
{
    percent();
    m_percentLock = true;
}

int EPubWebView::pageOff()
{
    if (m_loaded) {
        const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
        const QJsonArray in = m_state.value(QStringLiteral("inner")).toArray();
        if (s.size() >= 4 && in.size() >= 2 && in.at(0).toDouble() > 0)
            m_pageOff = int(s.at(0).toDouble() / in.at(0).toDouble());
    }
    return m_pageOff;
}

QString EPubWebView::readingMark() const
{
    if (!m_loaded || m_inLoading)
        return {};
    // Put at a place and not moved since: that place, which another layout's first character
    // of the same screen would not give back (it can lie a screen before it).
    const std::optional<double> at = axisScroll();
    if (!m_placedMark.isEmpty() && m_placedPlace && at && std::abs(*at - m_placedScroll) < 1)
        return m_placedMark.section(QLatin1Char('|'), 0, 1);
    return currentBookMarkString();
}

void EPubWebView::setReadingMark(const QString &mark, double percent)
{
    if (m_pageLayout == 0 || mark.isEmpty()) {
        setPercent(percent);
        return;
    }
    m_pageOff = 0;
    m_percentAtMiddle = false;
    if (!m_loaded) {
        m_percent = percent;
        m_loadMark = mark;
        m_addressAnchor.clear();
        return;
    }
    placeHeld(percent, mark, {});
}

void EPubWebView::setPageOff(int page)
{
    m_loadMark.clear();
    m_pageOff = page;
    if (!m_loaded) {
        m_addressAnchor.clear();
        return;
    }
    const QJsonArray in = m_state.value(QStringLiteral("inner")).toArray();
    if (in.size() >= 2)
        scrollTo(page * in.at(0).toDouble(), 0);
}

void EPubWebView::rePaginate()
{
    const double s = m_heldPlace ? *m_heldPlace : percent();
    const QString mark = m_heldPlace ? m_heldMark : QString();
    if (m_heldPlace)
        m_percent = s;
    const int run = ++m_relayoutRun;
    m_resizedSinceLayout = false;
    const EpubChapter::Layout layout{QSizeF(width(), height()), m_marginPro, false, m_pageLayout};
    const double m = EpubChapter::margin(layout);
    const QString viewport = m_pageLayout == 0 ? QStringLiteral("width=%1").arg(qint64(width()))
                                               : QStringLiteral("height=%1").arg(qint64(height()));
    evaluateJavaScript(QStringLiteral("var mvp = document.getElementById('quillon_viewport');"
                                      "mvp.setAttribute('content',%1);").arg(jsString(viewport + QStringLiteral(",user-scalable=no,initial-scale=1.0"))));
    evaluateJavaScript(QStringLiteral("verticalMargin=%1;var bc = document.getElementById('quills-bookinner').style;"
                                      "bc.marginLeft='%2px';bc.marginRight='%2px';paginate();lockHighlightChangedEvent = true;"
                                      "reloadAllHighlights();lockHighlightChangedEvent = false;pageCount();")
                           .arg(std::max(55.0, m))
                           .arg(m),
                       [this, s, mark, run](const QVariant &count) {
                           if (m_pageLayout != 0)
                               resetScroll(); // re-laid out, the columns start at the top again
                           // The new layout's count reaches the reader here: the states the
                           // page pushes after it carry the same count, so they tell no one.
                           const unsigned pages = unsigned(std::max(1, count.toInt()));
                           const bool changed = pages != m_pageCount;
                           m_pageCount = pages;
                           m_percentLock = false;
                           if (changed && m_observer)
                               m_observer->webViewRefreshPageCount(this);
                           // s was read at the middle of the view (paged, the mark names the
                           // screen's first character); once more when late changes
                           // (comments taking room) have settled.
                           QTimer::singleShot(100, this, [this, s, mark] { placeHeld(s, mark, {}); });
                           QTimer::singleShot(300, this, [this, s, mark, run] {
                               placeHeld(s, mark, [this, run] {
                                   m_relayoutDone = std::max(m_relayoutDone, run);
                                   // The run of resizes is over once its last layout is placed.
                                   if (run == m_relayoutRun && !m_resizedSinceLayout) {
                                       m_heldPlace.reset();
                                       m_heldMark.clear();
                                   }
                                   ++m_relayoutsPlaced;
                               });
                           });
                           scheduleResetScroll(2000);
                       });
}

std::optional<double> EPubWebView::axisScroll() const
{
    const QJsonArray s = m_state.value(QStringLiteral("scroll")).toArray();
    if (!m_loaded || s.size() < 2)
        return std::nullopt;
    return s.at(m_pageLayout == 0 ? 1 : 0).toDouble();
}

void EPubWebView::resetScroll()
{
    if (!m_loaded || m_inLoading)
        return;
    const bool paged = m_pageLayout != 0;
    evaluateJavaScript(paged ? QStringLiteral("window.scrollTo(window.scrollX, 0);")
                             : QStringLiteral("window.scrollTo(0, window.scrollY);"));
    QJsonArray scroll = m_state.value(QStringLiteral("scroll")).toArray();
    if (scroll.size() >= 4) {
        scroll[paged ? 1 : 0] = 0;
        m_state.insert(QStringLiteral("scroll"), scroll);
    }
}

void EPubWebView::scheduleResetScroll(int ms)
{
    m_resetScrollTimer->start(ms);
}

bool EPubWebView::resetScrollPending() const
{
    return m_resetScrollTimer->isActive();
}

void EPubWebView::refreshPageCount()
{
    // Highlight events call this; the page pushes its state before each, so the mirror shows
    // whether the page has left its axis.
    const QJsonArray scroll = m_state.value(QStringLiteral("scroll")).toArray();
    if (scroll.size() < 4 || scroll.at(m_pageLayout != 0 ? 1 : 0).toDouble() != 0)
        resetScroll();
    const qint64 count = m_state.value(QStringLiteral("pageCount")).toInteger(0);
    if (count > 0)
        m_pageCount = unsigned(count);
    if (m_observer)
        m_observer->webViewRefreshPageCount(this);
}

void EPubWebView::clear()
{
    evaluateJavaScript(QStringLiteral("document.body.innerHTML = \"\""));
    setPercent(0);
    m_pageCount = 0;
}

void EPubWebView::setAnchor(const QString &anchor)
{
    if (anchor.isEmpty())
        return;
    if (!m_loaded) {
        m_loadAnchor = anchor;
        return;
    }
    const double p = percentOfAnchor(anchor);
    m_percent = p;
    if (p >= 0)
        setPercent(p);
}

double EPubWebView::percentOfAnchor(const QString &anchor) const
{
    if (!m_loaded)
        return 0;
    const QJsonValue v = m_state.value(QStringLiteral("anchors")).toObject().value(anchor);
    return v.isDouble() ? v.toDouble() : -1;
}

void EPubWebView::setAnchorNote(const QString &noteid, bool noselect, bool hasMenu)
{
    if (noteid.isEmpty())
        return;
    if (!m_loaded) {
        m_addressAnchor.clear();
        m_loadAnchorNote = noteid;
        m_loadAnchorNoSelect = noselect;
        m_loadAnchorNoMenu = !hasMenu;
        return;
    }
    QlBookNote *note = findNote(noteid);
    if (!note && m_observer)
        note = m_observer->noteFromId(this, noteid);
    QString script;
    if (note) {
        const QString start = note->startpos();
        if (start != note->endpos()) {
            script = QStringLiteral("anchorNotePercent(%1);").arg(jsString(noteid));
        } else {
            const QStringList parts = start.split(QLatin1Char('|'));
            if (parts.size() >= 2)
                script = QStringLiteral("notePosPercent(%1,%2);").arg(jsString(parts.at(0))).arg(parts.at(1).toInt());
            else if (start.startsWith(QLatin1Char('#')))
                script = QStringLiteral("anchorPercent(%1);").arg(jsString(start.mid(1)));
        }
    }
    const int move = ++m_anchorNoteMoves;
    evaluateJavaScript(script, [this, noteid, noselect, hasMenu, move](const QVariant &answer) {
        const double p = answer.toDouble();
        m_percent = p;
        if (p >= 0)
            setPercentAtMiddle(p);
        if (!noselect)
            QTimer::singleShot(100, this, [this, noteid, hasMenu, move] {
                if (move == m_anchorNoteMoves)
                    setCurrentNote(noteid, hasMenu);
            });
    });
}

void EPubWebView::showSearchHit(const QString &text, int rank)
{
    if (text.isEmpty() || rank < 0)
        return;
    if (!m_loaded) {
        // A load asked while another ran waits as the delayed address.
        m_loadHit = {m_delayUrl.isEmpty() ? m_currentUrl : m_delayUrl, text, rank};
        return;
    }
    const QString page = m_pageFile;
    evaluateJavaScript(QStringLiteral("showSearchHit(%1,%2);").arg(jsString(text)).arg(rank),
                       [this, page](const QVariant &answer) {
                           const QVariantList at = answer.toList();
                           if (at.size() < 2 || page != m_pageFile || !m_loaded)
                               return;
                           scrollTo(at.at(0).toDouble(), at.at(1).toDouble());
                           m_percentAtMiddle = false;
                           m_pageOff = 0;
                           m_percent = percent();
                           emit stateChanged();
                       });
}

void EPubWebView::setFontSize(double size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    reloadAtPlace();
}

void EPubWebView::setFontName(const QString &name)
{
    m_fontName = name;
    reloadAtPlace();
}

void EPubWebView::setPageColours(const QString &background, const QString &text)
{
    if (background == m_backGroundColor && text == m_textColor)
        return;
    m_backGroundColor = background;
    m_textColor = text;
    reloadAtPlace();
}

void EPubWebView::reloadAtPlace()
{
    // The place read is kept as a share of the chapter, measured at the screen's middle: the
    // new settings lay the chapter out anew.
    if (m_loaded) {
        m_percent = percent();
        m_percentAtMiddle = true;
        m_pageOff = 0;
    }
    if (m_loaded || m_inLoading)
        load(m_currentUrl, m_currentUrlType, true);
}

void EPubWebView::setPageLayout(int layout)
{
    m_pageLayout = layout;
}

void EPubWebView::setMarginPro(double margin)
{
    m_marginPro = margin;
}

QString EPubWebView::currentBookMarkString() const
{
    return m_state.value(QStringLiteral("bookmark")).toString();
}
