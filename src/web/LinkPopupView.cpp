// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LinkPopupView.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/CornerMask.h>
#include <reader/BookViewController.h>
#include <reader/ReaderEpub.h>
#include <sidenotes/NoteLinePopups.h>
#include <widgets/QlWidgetHost.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace {

// Shows the chapter a link points to in a framed panel over the document, while the reader stays
// where it is. installLinkPopupMaker builds the popup and gives its web view two callbacks: a
// lookup that turns a file path into chapter, style and notes, and one that opens the link in the
// reader. setUrl runs the lookup and loads the chapter, so the lookup must be in place before it.
// Closing is only requested here: the Close button, a click beside the panel and goToPage post
// CancelPopupLink, and the popup neither hides nor deletes itself.
constexpr double kBarHeight = 40;

// Averages each channel with integer division, so 0 and 255 give 127. Alpha is not carried over:
// the result is opaque.
QColor blended(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The parent owns the returned button. The fixed colours apply only while there is no shared
// QlWidgetHost; in that case the pressed colour equals the normal one.
QPushButton *headerButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setAccessibleName(title);
    QFont font = button->font();
    font.setPixelSize(15);
    button->setFont(font);
    QColor tint(0, 122, 255);
    QColor pressed = tint;
    QColor disabled(0xA0, 0xA0, 0xA0);
    if (QlWidgetHost *theme = QlWidgetHost::shared()) {
        tint = theme->defaultTintColor();
        pressed = blended(theme->defaultTintColorForSelected(), theme->defaultHighlightBlendColor());
        disabled = theme->defaultDisableColor();
    }
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }"
                                         "QPushButton:pressed { color: %2; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(tint.name(), pressed.name(), disabled.name()));
    return button;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CustomWebview::CustomWebview(QWidget *parent) : EPubWebView(parent)
{
    setAccessibleName(tr("Linked chapter"));
    // The anchor is shown a moment after the page has laid out.
    connect(this, &EPubWebView::loadedWithSuccess, this, [this](bool ok) {
        // A link without a fragment stays at the top of the chapter. With `this` as the timer's
        // context, the pending scroll is dropped if the view is destroyed within the 300 ms. The
        // fragment is read when the timer fires, not when the load ends.
        if (ok && !m_fragment.isEmpty())
            QTimer::singleShot(300, this, [this] { scrollToFragment(); });
    });
}

void CustomWebview::setUrl(const QUrl &url)
{
    // Stored before the empty test, so that an empty link also clears the old one and goToPage
    // then does nothing.
    m_url = url;
    if (url.isEmpty())
        return;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // Without a lookup the default Target stands in: index -1 and page 0, which leaves the
    // location button disabled.
    const Target target = m_lookup ? m_lookup(path) : Target();
    if (m_locationBtn)
        m_locationBtn->setEnabled(target.index >= 0);
    // Chapter, page, font, colour and notes are all handed over before loadUrl, so that they are
    // already set when the chapter starts to load.
    setIndex(unsigned(target.index));
    setPageNo(unsigned(target.pageNo));
    setFontSize(target.fontSize);
    setFontName(target.fontName);
    setBackGroundColor(target.backgroundColor);
    setBookNotes(target.notes);
    setPageLayout(0);
    setMarginPro(30);
    m_fragment = url.fragment(QUrl::FullyDecoded);
    loadUrl(path, target.cover ? 1 : 0);
}

// Looks the element up by id and does nothing if the page has none, so a stale anchor leaves the
// chapter at its top.
void CustomWebview::scrollToFragment()
{
    // The fragment reaches the page as a JSON literal, never as script text.
    const QByteArray json = QJsonDocument(QJsonArray{m_fragment}).toJson(QJsonDocument::Compact);
    // QJsonDocument takes an array or object at its top level, so the fragment is wrapped in an
    // array and the two brackets are cut off again: ["s3"] becomes "s3", with its quotes and any
    // escapes kept.
    const QString id = QString::fromUtf8(json.mid(1, json.size() - 2));
    // The element's top is relative to the viewport, so the current scroll offset is added to get
    // a document position. Body and documentElement are both read because which of them carries
    // the offset depends on the page's rendering mode.
    evaluateJavaScript(QStringLiteral("(function(id){var e=document.getElementById(id);if(!e)return;"
                                      "var y=e.getBoundingClientRect().top+document.body.scrollTop+"
                                      "document.documentElement.scrollTop;window.scrollTo(0,y);})(%1);")
                           .arg(id));
}

void CustomWebview::goToPage()
{
    if (m_url.isEmpty())
        return;
    // The reader is asked first, because the notification below leads to the popup's removal. The
    // test is needed since calling an empty std::function throws.
    if (openInReader)
        openInReader(m_url);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CancelPopupLink"), this);
}

bool CustomWebview::canProcessKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // The keypad flag is masked out because Qt sets it for ordinary arrow keys on macOS; Shift,
    // Ctrl, Alt or Meta still make the key unsuitable.
    return arrow && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Left acts like Up and Right like Down. With bounds 500 the step is 464: going down from 600 in
// content of 1200 would give 1064, past the end, so the result is 1200 - 500 = 700. Going up from
// 200 gives 0. Content shorter than the view also gives 0, since the last max catches the negative
// difference.
double CustomWebview::arrowOffset(int key, double y, double bounds, double content)
{
    const double step = bounds - 36;
    if (key == Qt::Key_Left || key == Qt::Key_Up)
        return std::max(0.0, y - step);
    double next = y + step;
    if (next + bounds > content)
        next = content - bounds;
    return std::max(0.0, next);
}

void CustomWebview::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!canProcessKeyDown(key, modifiers))
        return;
    // Uses the horizontal offset at scroll[0], the vertical one at scroll[1], the content height
    // at scroll[3] and the view height at inner[1]. If the page state lacks these entries the key
    // has no effect.
    const QJsonArray scroll = pageState().value(QStringLiteral("scroll")).toArray();
    const QJsonArray inner = pageState().value(QStringLiteral("inner")).toArray();
    if (scroll.size() < 4 || inner.size() < 2)
        return;
    scrollTo(scroll.at(0).toDouble(),
             arrowOffset(key, scroll.at(1).toDouble(), inner.at(1).toDouble(), scroll.at(3).toDouble()));
}

// ---------------------------------------------------------------------------------------------

LinkPopupView::LinkPopupView(const QRectF &frame, bool hasNoteLine, double notelineWidth, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame.toRect());
    setAccessibleName(tr("Link"));
    setFocusPolicy(Qt::StrongFocus);
    double w = frame.width();
    const double h = frame.height();
    // Only the panel gets narrower; the popup itself still covers the whole frame. A frame of 800
    // by 600 with a note line of 200 gives a panel of 500 by 400 at (50, 100), and a web view of
    // 460 by 320 between the two bars.
    if (hasNoteLine)
        w -= notelineWidth;
    // The desktop is never a phone: a panel with rounded corners inside the popup.
    m_editFrame = new QWidget(this);
    m_editFrame->setObjectName(QStringLiteral("linkPopupPanel"));
    m_editFrame->setGeometry(QRectF(50, 100, std::max(0.0, w - 100), std::max(0.0, h - 200)).toRect());
    m_editFrame->setAutoFillBackground(true);
    m_editFrame->setPalette(QPalette(Qt::white));
    const QSize panel = m_editFrame->size();
    QColor header(0xF2, 0xF2, 0xF2), footer(0xF7, 0xF7, 0xF7);
    if (QlWidgetHost *theme = QlWidgetHost::shared()) {
        header = theme->defaultBookHeaderColor();
        footer = theme->defaultBackgroundColor();
    }
    auto *headerBar = new QWidget(m_editFrame);
    headerBar->setGeometry(0, 0, panel.width(), int(kBarHeight));
    headerBar->setAutoFillBackground(true);
    headerBar->setPalette(QPalette(header));
    auto *footerBar = new QWidget(m_editFrame);
    footerBar->setGeometry(0, panel.height() - int(kBarHeight), panel.width(), int(kBarHeight));
    footerBar->setAutoFillBackground(true);
    footerBar->setPalette(QPalette(footer));

    m_close = headerButton(tr("Close"), m_editFrame);
    m_close->setGeometry(5, 0, 80, int(kBarHeight));
    connect(m_close, &QPushButton::clicked, this, &LinkPopupView::closePopupLink);

    m_contents = new CustomWebview(m_editFrame);
    m_contents->setGeometry(20, int(kBarHeight), std::max(0, panel.width() - 40),
                            std::max(0, panel.height() - 2 * int(kBarHeight)));

    m_location = headerButton(tr("Go to Highlight"), m_editFrame);
    // Right-aligned 10 points from the edge; wider than 100 when its title needs it.
    const int locationWidth = std::max(100, m_location->sizeHint().width() + 10);
    m_location->setGeometry(panel.width() - 10 - locationWidth, 0, locationWidth, int(kBarHeight));
    m_location->setStyleSheet(m_location->styleSheet() + QStringLiteral("QPushButton { text-align: right; }"));
    // Stays disabled until setUrl finds the link's file among the book's chapters.
    m_location->setEnabled(false);
    connect(m_location, &QPushButton::clicked, m_contents, &CustomWebview::goToPage);
    m_contents->setLocationBtn(m_location);
    // The bars are siblings of the buttons and the web view, so they go to the bottom of the
    // stacking order and cannot cover them.
    headerBar->lower();
    footerBar->lower();
    // The panel's content is clipped to its rounded corners.
    roundCorners(m_editFrame, 15);
}

LinkPopupView::~LinkPopupView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void LinkPopupView::closePopupLink()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CancelPopupLink"), this);
}

void LinkPopupView::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A press on the dimmed area around the panel closes the popup.
    if (!m_editFrame->geometry().contains(event->position().toPoint()))
        closePopupLink();
}

void LinkPopupView::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys end here even when the page cannot scroll; other keys go to the base class.
    if (CustomWebview::canProcessKeyDown(event->key(), event->modifiers())) {
        m_contents->keyDown(event->key(), event->modifiers());
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinkPopupView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dims the whole popup with translucent black, then lays an opaque white shape with the
    // panel's 15 point corners under the panel.
    p.fillRect(rect(), QColor(0, 0, 0, 60));
    QPainterPath panel;
    panel.addRoundedRect(QRectF(m_editFrame->geometry()), 15, 15);
    p.fillPath(panel, Qt::white);
}

// ---------------------------------------------------------------------------------------------

void installLinkPopupMaker()
{
    NoteLinePopups::epubLinkPopupMaker() = [](QWidget *parent, const QRectF &frame, bool hasNoteLine,
                                              double notelineWidth, BookViewController *reader,
                                              const QUrl &target) -> QWidget * {
        auto *popup = new LinkPopupView(frame, hasNoteLine, notelineWidth, parent);
        // The callbacks live as long as the popup, which may outlast the reader, so they hold a
        // QPointer and test it on each call. The raw pointer is used only while the popup is being
        // made.
        QPointer<BookViewController> guard(reader);
        popup->contentsLabel()->setControllerThatObserves(nullptr);
        popup->contentsLabel()->setBookFolder(reader ? reader->epubFolder() : QString());
        popup->contentsLabel()->setLookup([guard](const QString &path) {
            CustomWebview::Target t;
            ReaderEpubBook *book = guard ? guard->epubDocument() : nullptr;
            if (!book)
                return t;
            t.index = book->findUrlIndex(path);
            // Page numbers start at 1 and chapters at 0, so chapter 4 has page 5, and an index of
            // -1 gives page 0.
            t.pageNo = t.index + 1;
            t.cover = path == book->coverUrl();
            t.fontSize = guard->epubFontSize();
            t.fontName = guard->epubFontName();
            if (QlWidgetHost *theme = QlWidgetHost::shared()) {
                const QColor c = theme->defaultBookPageColor();
                // Two hex digits per channel, padded with zero: red 250, green 5, blue 255 gives
                // #FA05FF. Without a theme the Target keeps its white default.
                t.backgroundColor = QStringLiteral("#%1%2%3")
                                        .arg(c.red(), 2, 16, QLatin1Char('0'))
                                        .arg(c.green(), 2, 16, QLatin1Char('0'))
                                        .arg(c.blue(), 2, 16, QLatin1Char('0'))
                                        .toUpper();
            }
            if (t.index >= 0)
                if (const auto tool = QlModelTool::globalInstance())
                    t.notes = tool->getBookNotesTopicidPageNo(guard->currBookMd5Real(), guard->currTopicId(), t.pageNo);
            return t;
        });
        popup->contentsLabel()->openInReader = [guard](const QUrl &url) {
            ReaderEpubBook *book = guard ? guard->epubDocument() : nullptr;
            const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
            const int index = book ? book->findUrlIndex(path) : -1;
            // A non-null book implies a living reader, so guard needs no second test. If the file
            // is not in the book nothing opens, though goToPage still asks for the popup to close.
            if (index >= 0)
                guard->showEpubChapter(index, url.fragment(QUrl::FullyDecoded));
        };
        popup->contentsLabel()->setUrl(target);
        return popup;
    };
}
