// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HotWordViewController.h"

#include "WebProfiles.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

// The backing and the button inside it are both squares of this side, so their circles coincide.
// Since kOpInset is 70, a gap of 70 - 50 = 20 pixels stays between the circle and the right and
// bottom edges.
constexpr int kOpSize = 50;
constexpr int kOpInset = 70; // the button's corner from the right and bottom edges

// The helper classes here have no translation context of their own, so their strings are looked up
// under the controller's name.
QString hotWordText(const char *text)
{
    return QCoreApplication::translate("HotWordViewController", text);
}

// The round operation button: a white glyph ("link": an arrow out of a box; "search": a lens).
class OperationButton final : public QAbstractButton
{
public:
    OperationButton(bool search, QWidget *parent) : QAbstractButton(parent), m_search(search)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setSearch(bool search)
    {
        m_search = search;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pressed shade is painted before the glyph, so it darkens the backing while the glyph
        // stays pure white.
        if (isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 50));
            p.drawEllipse(rect());
        }
        QPen pen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // All glyph points are offsets from the centre, at most 10 pixels along each axis, which
        // fits the 50 pixel button. The lens is centred at (-3, -3) with radius 8.5; its handle
        // starts at (3.2, 3.2), about 8.8 from that centre, so it touches the rim.
        const QPointF c = QRectF(rect()).center();
        if (m_search) {
            p.drawEllipse(c + QPointF(-3, -3), 8.5, 8.5);
            p.drawLine(c + QPointF(3.2, 3.2), c + QPointF(10, 10));
        } else {
            // The outline is left open at its upper right corner, where the arrow drawn next
            // passes out.
            QPainterPath box;
            box.moveTo(c + QPointF(-1, -9));
            box.lineTo(c + QPointF(-9, -9));
            box.lineTo(c + QPointF(-9, 9));
            box.lineTo(c + QPointF(9, 9));
            box.lineTo(c + QPointF(9, 1));
            p.drawPath(box);
            p.drawLine(c + QPointF(-1, 1), c + QPointF(10, -10));
            p.drawLine(c + QPointF(3, -10), c + QPointF(10, -10));
            p.drawLine(c + QPointF(10, -10), c + QPointF(10, -3));
        }
        // QAbstractButton paints nothing itself, so keyboard focus would be invisible without this
        // ring.
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 1, Qt::DotLine));
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
    }

private:
    bool m_search;
};

// The circular backing of the button.
class RoundBacking final : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by applyColours(), which must also call update(): assigning the field does not repaint.
    QColor colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(rect()));
    }
};

// A spinner over the page while it loads; touches pass through it.
class LoadingOverlay final : public QWidget
{
public:
    explicit LoadingOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("hotWordLoading"));
        setAccessibleName(hotWordText("Loading"));
        // Twelve steps of 80 ms make one turn in 960 ms. The timer runs from construction until
        // the widget is destroyed, even while it is hidden.
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(width() / 2.0 - 40, height() / 2.0 - 40, 80, 80);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(box, 10, 10);
        p.translate(box.center());
        for (int i = 0; i < 12; ++i) {
            // How many steps ago spoke i was the leading one; adding 12 keeps the remainder from
            // going negative. With m_step 2, spoke 2 has age 0 and alpha 255, while spoke 3 has
            // age (2 - 3 + 12) % 12 = 11 and alpha 255 - 198 = 57.
            const int age = (m_step - i + 12) % 12;
            p.setPen(QPen(QColor(255, 255, 255, 255 - age * 18), 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -12), QPointF(0, -22));
            p.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// Keeps the content filling the view and the button at its corner.
class HotWordRoot final : public QWidget
{
public:
    std::function<void()> relayout;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (relayout)
            relayout();
    }
};

} // namespace

// Stores its arguments and builds no widgets; loadView() and viewDidLoad() do that. The type is a
// plain int: any value besides Hashtag and WebLink shows note cards, but the button also needs
// WebLink or TitleWord.
HotWordViewController::HotWordViewController(const QString &hotWord, int type, HotWordContext context,
                                             QObject *parent)
    : ViewController(parent), m_hotWord(hotWord), m_type(type), m_context(std::move(context))
{
}

HotWordViewController::~HotWordViewController()
{
    // The theme observer captures this object, so its registration must end before the object
    // does.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Null until viewDidLoad() has run for a Hashtag, and null again once the list is destroyed, as
// the member is a QPointer. The two accessors below behave likewise for their kinds.
DigestTableView *HotWordViewController::tagView() const
{
    return m_tagView;
}

QWebEngineView *HotWordViewController::webView() const
{
    return m_webView;
}

NoteCardView *HotWordViewController::noteView() const
{
    return m_noteView;
}

// For the word "cell" and an identifier ending in "9f3a" this gives "cell ###MAPHASH9F3A". An
// identifier shorter than four characters is used whole. Both values go into one arg() call, so a
// "%2" inside the word is not replaced.
QString HotWordViewController::titleSearchText(const QString &word, const QString &topicid)
{
    return QStringLiteral("%1 ###MAPHASH%2").arg(word, topicid.right(4).toUpper());
}

void HotWordViewController::loadView()
{
    auto *root = new HotWordRoot;
    root->setObjectName(QStringLiteral("hotWordView"));
    root->setAccessibleName(m_hotWord);
    // A resize may arrive before the content exists; viewDidLayoutSubviews() copes because it
    // skips every pointer that is still null.
    root->relayout = [this] { viewDidLayoutSubviews(); };
    setView(root);
}

void HotWordViewController::viewDidLoad()
{
    QWidget *root = view();
    // May still be null when there is no process-wide tool either, hence the tests before each use
    // below.
    const std::shared_ptr<QlModelTool> tool = m_context.tool ? m_context.tool : QlModelTool::globalInstance();
    if (m_type == Hashtag) {
        auto *list = new DigestTableView(root);
        list->setObjectName(QStringLiteral("hotWordTagList"));
        list->setAccessibleName(m_hotWord);
        if (tool)
            list->setModelTool(tool);
        list->popoverMode = true;
        list->disableEdit = true;
        list->disableFocusMode = true;
        list->currTopic = m_context.topicid;
        list->focusSearchText = m_hotWord;
        m_tagView = list;
        list->initTemplate();
    } else if (m_type == WebLink) {
        auto *web = new QWebEngineView(root);
        web->setObjectName(QStringLiteral("hotWordWebView"));
        web->setAccessibleName(m_hotWord);
        auto *page = new BrowsingPage(web);
        web->setPage(page);
        m_webView = web;
        // Connected before load() is called, so the first start signal already brings up the
        // spinner.
        connect(web, &QWebEngineView::loadStarted, this, [this] { webViewDidStartLoad(); });
        // The success flag is ignored on purpose of the spinner: a failed load has to take it down
        // too.
        connect(web, &QWebEngineView::loadFinished, this, [this](bool) { webViewDidFinishLoad(); });
        // StrictMode makes a malformed address an invalid URL instead of letting Qt correct it
        // into something else; surrounding blanks are removed first.
        const QUrl url(m_hotWord.trimmed(), QUrl::StrictMode);
        // An "about" address is turned away here whatever mayBrowse() answers for it.
        if (WebProfiles::mayBrowse(url) && url.scheme() != QLatin1String("about")) {
            web->load(url);
        } else {
            // Only web pages load here; the board opens nothing else in this view.
            auto *refused = new QLabel(hotWordText("Only web pages (http and https) open here."), root);
            // The label is a later sibling of the web view and gets the same geometry, so it lies
            // over the page that was left unloaded.
            refused->setObjectName(QStringLiteral("hotWordRefused"));
            refused->setAlignment(Qt::AlignCenter);
            refused->setWordWrap(true);
            m_refused = refused;
        }
    } else {
        auto *cards = new NoteCardView(root);
        cards->setObjectName(QStringLiteral("hotWordCards"));
        cards->setAccessibleName(m_hotWord);
        if (tool)
            cards->setModelTool(tool);
        cards->setPopoverMode(true);
        // Without a tool or dictionary notebooks no lookup is made and no notes are handed to the
        // view.
        if (tool && !m_context.dictionaryTopicIds.isEmpty())
            cards->setNotes(tool->getNotesByTitleInTopics(m_hotWord, m_context.dictionaryTopicIds));
        cards->refresh();
        m_noteView = cards;
    }
    if (m_type == WebLink || m_type == TitleWord) {
        // The button is a child of the backing and fills it, so moving or raising the backing
        // carries the button along.
        auto *back = new RoundBacking(root);
        back->setObjectName(QStringLiteral("hotWordOpBack"));
        back->resize(kOpSize, kOpSize);
        m_opBack = back;
        auto *button = new OperationButton(m_type == TitleWord, back);
        button->setObjectName(QStringLiteral("hotWordOperation"));
        button->setAccessibleName(m_type == TitleWord ? hotWordText("Search the notes for this word")
                                                      : hotWordText("Open in the web browser"));
        button->setToolTip(button->accessibleName());
        button->setGeometry(0, 0, kOpSize, kOpSize);
        connect(button, &QAbstractButton::clicked, this, [this] { operation(); });
        m_opButton = button;
    }
    // Needs the widgets made above, because it passes over those that are null.
    applyColours();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                                                     [this](const Notification &) { refreshTheme(); });
    // The root may have received its size before these children existed, and no further resize
    // event need follow, so they are laid out once here.
    viewDidLayoutSubviews();
}

// Runs on every resize of the root and at the end of viewDidLoad(). The button comes last so that
// it ends up above the content and the spinner.
void HotWordViewController::viewDidLayoutSubviews()
{
    QWidget *root = view();
    const QRect all = root->rect();
    for (QWidget *content : {static_cast<QWidget *>(m_tagView.data()), static_cast<QWidget *>(m_webView.data()),
                             static_cast<QWidget *>(m_refused.data())})
        if (content)
            content->setGeometry(all);
    // Cards measure their rows for the width they have: a new width, new heights.
    if (m_noteView && m_noteView->geometry() != all) {
        // True for any change of width, narrower as well. It must be read before setGeometry()
        // replaces the old width; a change of height alone leaves the measured rows valid.
        const bool wider = m_noteView->width() != all.width();
        m_noteView->setGeometry(all);
        if (wider)
            m_noteView->refresh();
    }
    if (m_hud)
        m_hud->setGeometry(all);
    placeOperationButton();
}

// In a root of 400 x 300 the backing goes to (330, 230) and ends at 380 and 280, 20 pixels short
// of both edges. Hashtag views have no backing and return early.
void HotWordViewController::placeOperationButton()
{
    if (!m_opBack)
        return;
    QWidget *root = view();
    m_opBack->move(root->width() - kOpInset, root->height() - kOpInset);
    m_opBack->raise();
}

void HotWordViewController::applyColours()
{
    if (m_tagView) {
        QPalette pal = m_tagView->palette();
        pal.setColor(QPalette::Base,
                     AppDelegate::themeColor(QlTheme::Role::Sidebar, QColor(0xF2, 0xF2, 0xF2)));
        // Window takes the same colour as Base, so the frame and the viewport match whichever role
        // fills them. The viewport is a widget of its own and is given the palette separately.
        pal.setColor(QPalette::Window, pal.color(QPalette::Base));
        m_tagView->setPalette(pal);
        m_tagView->setAutoFillBackground(true);
        m_tagView->viewport()->setPalette(pal);
        m_tagView->viewport()->setAutoFillBackground(true);
    }
    if (m_noteView) {
        QPalette pal = m_noteView->palette();
        pal.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::BookPage, Qt::white));
        pal.setColor(QPalette::Window, pal.color(QPalette::Base));
        m_noteView->setPalette(pal);
        m_noteView->setAutoFillBackground(true);
        m_noteView->viewport()->setPalette(pal);
        m_noteView->viewport()->setAutoFillBackground(true);
    }
    // The cast holds because viewDidLoad() assigns nothing but a RoundBacking to m_opBack; the
    // same goes for OperationButton and m_opButton below. Keep that when changing either member.
    if (auto *back = static_cast<RoundBacking *>(m_opBack.data())) {
        QColor c = AppDelegate::themeColor(QlTheme::Role::MindMap, QColor(0x3A, 0x7B, 0xD5));
        c.setAlphaF(0.8);
        back->colour = c;
        back->update();
    }
    if (auto *button = static_cast<OperationButton *>(m_opButton.data()))
        button->setSearch(m_type == TitleWord);
}

// Rows are rebuilt as well as recoloured: the list drops its cache before it reloads, so that
// nothing kept from the old theme is reused.
void HotWordViewController::refreshTheme()
{
    if (m_tagView) {
        m_tagView->clearCache();
        m_tagView->loadBookNotes();
    }
    if (m_noteView)
        m_noteView->refresh();
    applyColours();
}

void HotWordViewController::webViewDidStartLoad()
{
    // A page can start loading again before the last load finished, for instance when a link is
    // followed. The old spinner is given up first so that two do not pile up.
    if (m_hud)
        m_hud->deleteLater();
    auto *hud = new LoadingOverlay(view());
    hud->setGeometry(view()->rect());
    hud->show();
    hud->raise();
    m_hud = hud;
    // Raising the spinner has just put it over the button; this brings the button back to the top.
    placeOperationButton();
}

void HotWordViewController::webViewDidFinishLoad()
{
    if (m_hud) {
        // deleteLater() takes effect once control is back in the event loop, so the spinner is
        // hidden at once. Clearing m_hud lets layout and hud() stop seeing it immediately.
        m_hud->hide();
        m_hud->deleteLater();
        m_hud = nullptr;
    }
}

// A link goes to the system's browser, and the popover is dismissed even when the address was not
// opened. A title word goes to the notes search, and without a search callback nothing happens,
// the popover staying open. Closing the popover may destroy this object, so no member is read
// after that call.
void HotWordViewController::operation()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (m_type == WebLink) {
        const QUrl url(m_hotWord.trimmed(), QUrl::StrictMode);
        if (WebProfiles::mayBrowse(url) && app && app->prompts())
            app->prompts()->openUrl(url);
        if (m_context.dismissPopover)
            m_context.dismissPopover();
        return;
    }
    if (m_type != TitleWord || !m_context.searchNotes)
        return;
    const QString search = titleSearchText(m_hotWord, m_context.topicid);
    // The search may close the popover that holds this view: keep what it needs first.
    const auto searchNotes = m_context.searchNotes;
    if (m_context.dismissPopover)
        m_context.dismissPopover();
    searchNotes(search);
}
