// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUICloneController.h"

#include "AppDelegate.h"
#include "CheckNotify.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

// Builds a titled sheet with a close button and an empty content area, and shows or hides it over
// its holder's window. The view is built once in the constructor, so the label, button and
// container exist before a caller sets the title or the content. The button, Escape and the
// "DismissClone" notification all end in dismiss(), which hides the view without destroying it, so
// the same instance can be presented again.
QlUICloneController::QlUICloneController(QObject *parent)
    : QlUIViewController(parent)
{
    loadView();
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("DismissClone"), nullptr,
                                                     [this](const Notification &) { dismiss(); });
}

QlUICloneController::~QlUICloneController() = default;

void QlUICloneController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("cloneContainer"));
    view->resize(500, 500);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    // A plain child widget does not paint its palette's window colour unless this is set.
    view->setAutoFillBackground(true);

    auto *bar = new QWidget(view);
    // The height is the 44-pixel button plus the layout's 5-pixel margins above and below.
    bar->setFixedHeight(54);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(5, 5, 5, 5);
    m_dismiss = new QToolButton(bar);
    m_dismiss->setFixedSize(44, 44);
    m_dismiss->setText(QStringLiteral("✕"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setAccessibleName(tr("Close"));
    connect(m_dismiss, &QToolButton::clicked, this, [this] { dismiss(); });
    // A sheet of its own window: Escape closes it, as the cross does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), view, nullptr, nullptr,
                                 Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { dismiss(); });
    m_title = new QLabel(tr("Clone Notes"), bar);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setPointSizeF(13);
    m_title->setFont(font);
    barLayout->addWidget(m_dismiss);
    barLayout->addWidget(m_title, 1);
    // Matches the width of the close button on the other side, so the stretched title is centred
    // in the whole bar.
    barLayout->addSpacing(44);

    m_container = new QWidget(view);
    // The layout must exist from the start, because setSelectController() adds the content's view
    // to it.
    auto *containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    auto *layout = new QVBoxLayout(view);
    // Inside the hairline.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_container, 1);
    setView(view);
}

void QlUICloneController::setSelectController(QlUIViewController *select)
{
    m_select = select;
    // A null controller, or one without a view, is remembered but leaves the layout as it is.
    // Adding the view makes it a child of the container widget.
    if (select && select->view())
        m_container->layout()->addWidget(select->view());
}

void QlUICloneController::present()
{
    QWidget *v = view();
    QlWindow *w = CheckNotify::windowOfController(m_holder);
    // The tint is read at each presentation, so a theme changed since the last one shows on the
    // button.
    if (AppDelegate *app = AppDelegate::sharedInstance())
        m_dismiss->setStyleSheet(
            QStringLiteral("color: %1").arg(app->color(QlTheme::Role::Tint).name()));
    // The window behind is dimmed, as behind the board's dialogs, and the sheet outlined, so
    // that its white does not run into the white page it covers.
    PopoverWindow::presentSheet(v, w);
}

void QlUICloneController::dismiss()
{
    // The notification reaches hidden containers too; for them, and for one whose holder is unset
    // or already destroyed, this does nothing.
    if (!m_holder || !view() || !view()->isVisible())
        return;
    view()->hide();
}

bool QlUICloneController::isPresented() const
{
    // Read from the view itself, so there is no separate flag to keep in step when the sheet is
    // hidden another way.
    return view() && view()->isVisible();
}
