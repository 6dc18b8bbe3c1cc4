// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUINavigationBar.h"

#include "QlReaderBarHost.h"
#include "ShellUiLook.h"

#include <widgets/FlatLook.h>
#include <platform/ui/Button.h>

#include <QFontMetricsF>
#include <QLabel>

// Arranges the reader's navigation bar from buttons and a title label that are made elsewhere and
// handed in through the setters, which reparent and show them. Each resize runs the layout, which
// sizes the title, sets the colours and asks the host for the study board and display mode. The
// home and books buttons get their position from the root button instead, when that is hidden or
// shown.
QlUINavigationBar::QlUINavigationBar(QWidget *parent)
    : QlUINavigationBar(nullptr, parent)
{}

QlUINavigationBar::QlUINavigationBar(std::unique_ptr<QlReaderBarHost> host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("readerNavigationBar"));
}

QlUINavigationBar::~QlUINavigationBar() = default;

// A bar built without a host gets the application's on first use; one passed to the constructor is
// kept.
QlReaderBarHost *QlUINavigationBar::host()
{
    if (!m_host)
        m_host = QlReaderBarHost::application(this);
    return m_host.get();
}

void QlUINavigationBar::adopt(QWidget *w)
{
    if (w && w->parentWidget() != this)
        w->setParent(this);
    // Qt hides a widget when its parent changes, so it has to be shown again. Null is accepted,
    // which lets a setter clear its button.
    if (w)
        w->show();
}

void QlUINavigationBar::setRootBtn(Button *b)
{
    m_root = b;
    adopt(b);
}

void QlUINavigationBar::setHomeBtn(Button *b)
{
    m_home = b;
    adopt(b);
}

void QlUINavigationBar::setBooksBtn(Button *b)
{
    m_books = b;
    adopt(b);
}

void QlUINavigationBar::setMarkBtn(Button *b)
{
    m_mark = b;
    adopt(b);
}

void QlUINavigationBar::setContentsBtn(Button *b)
{
    m_contents = b;
    adopt(b);
}

void QlUINavigationBar::setFontBtn(Button *b)
{
    m_font = b;
    adopt(b);
}

void QlUINavigationBar::setTitleBtn(Button *b)
{
    m_titleBtn = b;
    adopt(b);
    if (!b)
        return;
    // Presses and releases are passed on with the button itself; the connections end with the bar
    // or the button, whichever goes first.
    connect(b, &QAbstractButton::pressed, this, [this, b] { touchDown(b); });
    connect(b, &QAbstractButton::released, this, [this, b] { touchUp(b); });
}

void QlUINavigationBar::setTitle(QLabel *label)
{
    m_title = label;
    adopt(label);
}

void QlUINavigationBar::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

void QlUINavigationBar::layoutSubviews()
{
    QlReaderBarHost *h = host();
    // The documents button needs a wide study board.
    if (m_books) {
        QWidget *board = h->studyBoardView();
        // Decided anew at each layout: a board 639 wide hides the button, one of 640 shows it, and
        // so does having no board.
        m_books->setHidden(board && board->width() < 640);
    }
    // The title takes the middle.
    const int titleWidth = width() - 340;
    for (QWidget *w : {static_cast<QWidget *>(m_titleBtn.data()),
                       static_cast<QWidget *>(m_title.data())}) {
        if (!w)
            continue;
        w->setGeometry(170, w->y(), titleWidth, w->height());
        w->setHidden(titleWidth < 60);
    }
    // Home button colours.
    const QColor tint = ShellUiLook::color(QlTheme::Role::Tint);
    const QColor highlighted =
        FlatLook::mix(ShellUiLook::color(QlTheme::Role::TintForSelected),
                           ShellUiLook::color(QlTheme::Role::HighlightBlend), 0.5);
    if (m_home) {
        m_home->setTitleColor(tint, Button::State::Normal);
        m_home->setTitleColor(highlighted, Button::State::Highlighted);
    }
    // Title button: the title sits in the top part, above the document's title label.
    const QColor titleText = ShellUiLook::color(QlTheme::Role::TitleText);
    if (m_titleBtn) {
        m_titleBtn->setContentEdgeInsets(QMarginsF(0, 0, 0, 22));
        m_titleBtn->setTitleColor(titleText, Button::State::Normal);
    }
    if (m_title) {
        QPalette p = m_title->palette();
        p.setColor(QPalette::WindowText, titleText);
        m_title->setPalette(p);
    }
    // The home button by display mode.
    if (m_home) {
        // Mode 1 shows text without a picture, mode 2 removes the text and leaves the picture
        // alone, and any other mode leaves both as they are.
        const int mode = h->displayMode();
        if (mode == 1) {
            m_home->setTitle(tr("Close"), Button::State::Normal);
            QFont f = m_home->titleFont();
            // Shrinks to fit down to a fifth of its size.
            const double room = qMax(1, m_home->width() - 4);
            const double need = QFontMetricsF(f).horizontalAdvance(tr("Close"));
            // With room for 40 and a need of 50, a 20 pixel font becomes 16. A font sized in
            // points reports a pixel size of -1 and is left alone.
            if (need > room && f.pixelSize() > 0)
                f.setPixelSize(qMax(1, int(f.pixelSize() * qMax(0.2, room / need))));
            m_home->setTitleFont(f);
            m_home->setImage(QImage(), Button::State::Normal);
            m_home->setImage(QImage(), Button::State::Highlighted);
        } else if (mode == 2) {
            m_home->setTitle(QString(), Button::State::Normal);
        }
    }
    update();
}

void QlUINavigationBar::hideRootButton()
{
    if (!m_root)
        return;
    m_root->hide();
    // A hidden widget keeps its geometry, so the root button still serves as the anchor. With its
    // left edge at 10, home moves to 13 and books to 65, both taking its size.
    const QRect r = m_root->geometry();
    if (m_home)
        m_home->setGeometry(r.translated(3, 0));
    if (m_books)
        m_books->setGeometry(r.translated(55, 0));
}

void QlUINavigationBar::showRootButton()
{
    if (!m_root)
        return;
    m_root->show();
    // The same anchor with wider offsets, which makes room for the root button: from a left edge
    // at 10, home goes to 62 and books to 114.
    const QRect r = m_root->geometry();
    if (m_home)
        m_home->setGeometry(r.translated(52, 0));
    if (m_books)
        m_books->setGeometry(r.translated(104, 0));
}
