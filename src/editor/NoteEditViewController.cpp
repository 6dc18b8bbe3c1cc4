// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/NoteEditViewController.h"

#include <app/AppDelegate.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NotePage.h>
#include <reader/BookViewController.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace {

// How long a closing editor waits for the page's answer before it saves the last push.
constexpr int kStateAnswerMs = 2000;

} // namespace

// ----- NoteEditBridge -----

NoteEditBridge::NoteEditBridge(NoteEditViewController *owner)
    : QObject(owner)
    , m_owner(owner)
{}

// Builds the starting values the page reads through the bridge. The content goes out as HTML even
// when plain text is stored, because pageContent() escapes it first.
QVariantMap NoteEditBridge::settings() const
{
    // Before the view exists, the size falls back to the 650 by 850 that loadView() gives the root
    // widget, so both cases yield a height of 790.
    const QSize size = m_owner->isViewLoaded() ? m_owner->view()->size() : QSize(650, 850);
    return {{QStringLiteral("content"), m_owner->pageContent()},
            {QStringLiteral("height"), NoteEditViewController::editorHeight(size)},
            {QStringLiteral("background"), NoteEditViewController::cssColor(m_owner->m_background)},
            {QStringLiteral("color"), NoteEditViewController::cssColor(m_owner->m_textColor)}};
}

void NoteEditBridge::loaded()
{
    m_owner->pageLoaded();
}

void NoteEditBridge::pushState(const QVariantMap &state)
{
    m_owner->pagePushed(state);
}

void NoteEditBridge::answerState(int token, const QVariantMap &state)
{
    m_owner->pageAnswered(token, state);
}

// ----- NoteEditViewController -----

NoteEditViewController::NoteEditViewController(QObject *parent)
    : ViewController(parent)
    , m_bridge(new NoteEditBridge(this))
{
    m_background = AppDelegate::themeColor(QlTheme::Role::Notebook, QColor(Qt::white));
    m_textColor = AppDelegate::themeColor(QlTheme::Role::Text, QColor(Qt::black));
}

NoteEditViewController::~NoteEditViewController()
{
    BookViewController::resetMenuForBookSelect();
    // Delayed calls capture this, so they must be dropped before the object goes away.
    DelayedCall::cancelAll(this);
    // Whoever waits for a save still gets one, from what the page last pushed.
    const QList<Pending> pending = std::exchange(m_pending, {});
    // This runs in the destructor body, while the stored text and size are still alive for
    // currentState() to read.
    for (const Pending &p : pending)
        p.done(currentState());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ResetFirstResponderNS"), this);
}

void NoteEditViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(650, 850);
    setView(root);
}

void NoteEditViewController::viewDidLoad()
{
    // Loads only the editor page; the frames CKEditor makes inside it (blank documents) may
    // load, anything else (a clicked link, a redirect) is refused.
    NotePage::Options options;
    options.blankFrames = true;
    m_webEditor = NotePage::create(view(), options);
    // m_contentsLoaded then stays false, so fetchState() answers at once from the stored text and
    // setContent() signals nothing.
    if (!m_webEditor)
        return; // no web pages in this program: the stored text stands
    QWidget *web = m_webEditor->view();
    web->setAccessibleName(QStringLiteral("Comment editor"));
    web->setFocusPolicy(Qt::StrongFocus);
    web->setGeometry(view()->rect());
    // The bridge is registered before the page is loaded, so that the page's script can find it
    // when it starts.
    m_webEditor->registerObject(QStringLiteral("editorBridge"), m_bridge);
    m_webEditor->setBackgroundColor(m_background);

    // Our page is copied into a folder of its own; CKEditor, MathJax and the channel script
    // come from the system through the scheme.
    m_pageDir = std::make_unique<QTemporaryDir>();
    // The folder is held in a member because QTemporaryDir deletes it on destruction, and the page
    // has to stay on disk while it is in use.
    QFile::copy(QStringLiteral(":/editor/CKEditor/editor.html"),
                m_pageDir->filePath(QStringLiteral("editor.html")));
    m_webEditor->loadPage(m_pageDir->path(), QStringLiteral("editor.html"));
}

void NoteEditViewController::viewWillLayoutSubviews()
{
    if (!m_webEditor)
        return;
    m_webEditor->view()->setGeometry(view()->rect());
    // Until the page has reported in there is nothing to resize; pageLoaded() sends the first
    // height itself.
    if (m_contentsLoaded)
        emit m_bridge->resizeRequested(-1, fullHeight());
}

QString NoteEditViewController::pageBaseUrl() const
{
    return m_webEditor ? m_webEditor->baseUrl() : QString();
}

// Height sent to the page with resize and state requests: editorHeight() plus 40. A 650 by 850
// view gives 790 + 40 = 830. The cast is there because view() is called from a const method.
int NoteEditViewController::fullHeight() const
{
    return editorHeight(isViewLoaded() ? const_cast<NoteEditViewController *>(this)->view()->size()
                                       : QSize(650, 850)) +
           40;
}

void NoteEditViewController::pageLoaded()
{
    // From here on, setContent(), layout changes and fetchState() talk to the page instead of
    // relying on the stored values alone.
    m_contentsLoaded = true;
    DelayedCall::perform(this, QStringLiteral("setFocus"), 500, [this] { setFocus(); });
    DelayedCall::perform(this, QStringLiteral("resizeView"), 1500, [this] { resizeView(); });
    emit m_bridge->resizeRequested(-1, fullHeight());
    emit contentsLoadedChanged();
}

void NoteEditViewController::pagePushed(const QVariantMap &state)
{
    m_editText = state.value(QStringLiteral("data")).toString();
    // What the page sends is already HTML. If the flag stayed set, pageContent() would escape it
    // again and turn "<p>" into "&lt;p&gt;".
    m_plainStored = false;
    m_dirty = state.value(QStringLiteral("dirty")).toBool();
    // A document being rebuilt has no size yet; the last measure stands until it has one.
    const double width = state.value(QStringLiteral("width")).toDouble();
    if (width > 0)
        m_htmlSize = measuredSize(width, state.value(QStringLiteral("height")).toDouble());
    emit stateChanged();
}

// Stores the state first, so the waiting callback sees the fresh text. An answer that arrives
// after its timeout matches no token but still updates the stored state.
void NoteEditViewController::pageAnswered(int token, const QVariantMap &state)
{
    pagePushed(state);
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).token == token) {
            // The entry leaves the list before its callback runs, so a callback that calls
            // fetchState() again can't disturb this one, and no entry is answered twice.
            const Pending p = m_pending.takeAt(i);
            p.done(currentState());
            return;
        }
    }
}

void NoteEditViewController::setFocus()
{
    if (m_webEditor)
        m_webEditor->view()->setFocus();
    emit m_bridge->focusRequested();
}

// Only stores the colours. viewDidLoad() and settings() read them later; a page that is already
// open is not told.
void NoteEditViewController::setColors(const QColor &background, const QColor &text)
{
    m_background = background;
    m_textColor = text;
}

QString NoteEditViewController::editText() const
{
    return currentState().editText;
}

// Lets testHtmlPlain() decide how the text is read. setPlainText() and setHtml() force the choice,
// which matters for plain text that happens to contain something like "<b>".
void NoteEditViewController::setEditText(const QString &text)
{
    setContent(text, testHtmlPlain(text));
}

void NoteEditViewController::setPlainText(const QString &text)
{
    setContent(text, true);
}

void NoteEditViewController::setHtml(const QString &html)
{
    setContent(html, false);
}

QString NoteEditViewController::pageContent() const
{
    return m_plainStored ? plainTextToHtml(m_editText) : m_editText;
}

void NoteEditViewController::setContent(const QString &text, bool plain)
{
    // A null string becomes an empty, non-null one.
    m_editText = text.isNull() ? QString(QLatin1String("")) : text;
    m_plainStored = plain;
    m_dirty = false;
    // Before the page has loaded no signal is sent; the new text is picked up when settings() is
    // called. The stored size is left alone until the page pushes a new measure.
    if (m_contentsLoaded) {
        emit m_bridge->contentReplaced(pageContent());
    }
}

QString NoteEditViewController::htmlPlainText() const
{
    return currentState().htmlPlainText;
}

QSizeF NoteEditViewController::htmlSize() const
{
    return m_htmlSize;
}

// Derives both text forms from one content string. htmlPlainText is filled only for real HTML; for
// plain content it stays empty and editText alone carries the text.
NoteEditViewController::State NoteEditViewController::stateFrom(const QString &content,
                                                                QSizeF size) const
{
    State s;
    if (m_plainStored) {
        // Plain text that has not been through the page yet is already what it should be:
        // converting it would collapse its line breaks and read "<" as markup.
        s.editText = content;
    } else if (testHtmlPlain(content)) {
        s.editText = processPlainText(content);
    } else {
        s.editText = content;
        s.htmlPlainText = processPlainText(content);
    }
    s.htmlSize = size;
    s.dirty = m_dirty;
    return s;
}

NoteEditViewController::State NoteEditViewController::currentState() const
{
    return stateFrom(m_editText, m_htmlSize);
}

// Hands the current state to done exactly once: immediately if the page isn't loaded, otherwise on
// the page's answer, on timeout, or from the destructor. Callers must therefore cope with done
// running before this returns.
void NoteEditViewController::fetchState(std::function<void(const State &)> done)
{
    if (!m_contentsLoaded) {
        done(currentState());
        return;
    }
    const int token = m_nextToken++;
    // Queued before the request is emitted, so that even an immediate answer finds its token.
    m_pending.append({token, std::move(done)});
    emit m_bridge->stateRequested(token, fullHeight());
    // With this as context, the timer dies with the controller. If the page answered in time, the
    // token is gone and the loop does nothing.
    QTimer::singleShot(kStateAnswerMs, this, [this, token] {
        for (int i = 0; i < m_pending.size(); ++i) {
            if (m_pending.at(i).token == token) {
                const Pending p = m_pending.takeAt(i);
                p.done(currentState());
                return;
            }
        }
    });
}

// ----- Conversions -----

QString NoteEditViewController::plainTextToHtml(const QString &text)
{
    QString t = text;
    // The ampersand must go first, or the entities added below would be escaped again. As an
    // example, "a<b\r\nc" becomes "a&lt;b<br/>c".
    t.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    t.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    t.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    t.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    // Carriage returns are dropped so that "\r\n" gives one break; a lone "\r" disappears without
    // leaving a break.
    t.remove(QLatin1Char('\r'));
    t.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return t;
}

bool NoteEditViewController::testHtmlPlain(const QString &html)
{
    return QlBookNote::testHtmlPlain(html);
}

QString NoteEditViewController::processPlainText(const QString &html)
{
    return QlBookNote::processPlainText(html);
}

bool NoteEditViewController::hasMathTex(const QString &html)
{
    static const QRegularExpression re(
        QStringLiteral("<\\s*span\\s+class\\s*=\\s*(\"math-tex\")|('math-tex')\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(html).hasMatch();
}

QString NoteEditViewController::cssColor(const QColor &colour)
{
    // Colours in other models, such as HSV, are converted first. Alpha is not written, so a
    // translucent colour comes out opaque.
    const QColor c = colour.toRgb();
    auto part = [](float v) { return int(v * 255); };
    return QString::asprintf("#%02x%02x%02x", part(c.redF()), part(c.greenF()), part(c.blueF()));
}

// Takes 60 off the height of views wider than 600, and 80 off the rest; a width of exactly 600
// counts as narrow.
int NoteEditViewController::editorHeight(QSize viewSize)
{
    return int(viewSize.height() + (viewSize.width() > 600 ? -60 : -80));
}

// Keeps the width and pads the height by 40 plus a thirtieth of itself: a measured height of 300
// becomes 300 + 40 + 10 = 350.
QSizeF NoteEditViewController::measuredSize(double offsetWidth, double offsetHeight)
{
    const float w = float(offsetWidth);
    const float h = float(offsetHeight);
    return {w, h + 40 + h / 30};
}
