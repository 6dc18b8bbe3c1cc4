// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudListBase.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/ui/QlMenuCommands.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/DragListSelection.h>
#include <widgets/QlUIPopoverController.h>

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace cloudsync {

namespace {
// Side in pixels of the square click area of both row buttons; what is painted inside is smaller.
constexpr int kListButton = 44;
} // namespace

// The button rects are measured from the row's right edge, and both painting and hit testing use
// them, so a button moves in both at once.
QRect CloudRowDelegate::menuButtonRect(const QRect &row)
{
    return QRect(row.right() - 60, row.top() + (row.height() - kListButton) / 2, kListButton, kListButton);
}

// Runs from right - 100 to right - 57, while the menu button starts at right - 60. On the four
// columns they share the menu wins, because editorEvent tests it first.
QRect CloudRowDelegate::downloadButtonRect(const QRect &row)
{
    return QRect(row.right() - 100, row.top() + (row.height() - kListButton) / 2, kListButton, kListButton);
}

QSize CloudRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool header = index.data(KindRole).toInt() == 0;
    return QSize(option.rect.width(), header ? CloudListBase::kHeaderHeight : CloudListBase::kRowHeight);
}

bool CloudRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // Other events, and clicks on headers or downloading rows, go back to the view, which keeps
    // its usual selection handling.
    if (event->type() != QEvent::MouseButtonRelease || index.data(KindRole).toInt() != 1)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (menuButtonRect(option.rect).contains(at) && onMenu) {
        onMenu(index, menuButtonRect(option.rect));
        return true;
    }
    // The subclass decides whether the row has a download button at this moment, so a click on the
    // empty spot is not swallowed.
    if (offersDownload(index) && downloadButtonRect(option.rect).contains(at) && onDownload) {
        onDownload(index);
        return true;
    }
    return false;
}

void CloudRowDelegate::paintHeader(QPainter *p, const QStyleOptionViewItem &option, const QString &text)
{
    const QRect r = option.rect;
    QColor strip = option.palette.color(QPalette::Window);
    strip.setAlphaF(0.5);
    p->fillRect(r, strip);
    p->fillRect(r.adjusted(10, 0, -10, 0), QColor(255, 255, 255, 128));
    QFont f = option.font;
    f.setPixelSize(16);
    p->setFont(f);
    p->setPen(QColor(64, 64, 64));
    p->drawText(r.adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width() - 32));
}

void CloudRowDelegate::paintTitle(QPainter *p, const QStyleOptionViewItem &option, const QString &text, const QColor &color)
{
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected)
        p->fillRect(r, option.palette.color(QPalette::Highlight).lighter(160));
    QFont f = option.font;
    f.setPixelSize(14);
    p->setFont(f);
    p->setPen(color);
    // The 120 pixels on the right keep the text clear of both buttons, 16 are the left margin: a
    // row 400 wide leaves 264. The lower bound of 0 covers very narrow views. Cutting in the
    // middle keeps the file extension readable.
    const int textWidth = std::max(0, r.width() - 120 - 16);
    p->drawText(QRect(r.left() + 16, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(f).elidedText(text, Qt::ElideMiddle, textWidth));
}

void CloudRowDelegate::paintMenuDots(QPainter *p, const QRect &row, const QColor &tint)
{
    const QRect menu = menuButtonRect(row);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    for (int i = -1; i <= 1; ++i)
        p->drawEllipse(QPointF(menu.center().x() + i * 7, menu.center().y()), 2.2, 2.2);
}

void CloudRowDelegate::paintDownloadArrow(QPainter *p, const QRect &row, const QColor &tint)
{
    const QRect d = downloadButtonRect(row);
    QPen pen(tint, 2);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    const QPointF c = d.center();
    p->drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 5));
    p->drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x(), c.y() + 5));
    p->drawLine(QPointF(c.x() + 5, c.y()), QPointF(c.x(), c.y() + 5));
    p->drawLine(QPointF(c.x() - 8, c.y() + 10), QPointF(c.x() + 8, c.y() + 10));
}

CloudListBase::CloudListBase(const QString &accessibleName, const QString &viewName, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(accessibleName);
    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    m_view->setAccessibleName(viewName);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Headers and document rows differ in height, so the view must ask for the size of each row.
    m_view->setUniformItemSizes(false);
    m_view->setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_selection = new DragListSelection(this);
    m_selection->setListView(m_view);
    // The selection model came with setModel above and belongs to that model. Subclasses therefore
    // clear and refill m_model; setting another one would leave this connection on the old
    // selection model.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { announce(); });
    // The commands call virtual methods when they run, not now, so the subclass's versions are
    // used although only the base part exists at this point.
    QlMenuCommands::registerCommand(this, QStringLiteral("download:"), [this](const QVariant &) { download(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteFromServer:"), [this](const QVariant &) { deleteFromServer(); });
    QlMenuCommands::registerCommand(this, QStringLiteral("deleteFromLocal:"), [this](const QVariant &) { deleteFromLocal(); });
}

CloudListBase::~CloudListBase()
{
    QlUIPopoverController::dismissAndRelease(m_popover, false);
    // The drag selection lets go of the list while the list is still there.
    delete m_selection;
    m_selection = nullptr;
}

// Compares digits as numbers and ignores case, so "part 2" comes before "Part 10".
QCollator CloudListBase::titleCollator()
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void CloudListBase::setRowDelegate(CloudRowDelegate *delegate)
{
    delegate->onDownload = [this](const QModelIndex &index) {
        // The download command works on the selection, so the clicked row is made the only
        // selected one first.
        m_view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        download();
    };
    delegate->onMenu = [this](const QModelIndex &index, const QRect &rect) {
        // A row that is already part of a larger selection leaves it as it is, so the menu's
        // commands apply to all selected rows; any other row becomes the only one.
        if (!m_view->selectionModel()->isSelected(index))
            m_view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        showMenu(m_view->viewport(), rect);
    };
    m_view->setItemDelegate(delegate);
}

// Returns the index of the chosen button. A handler given through setAlert goes before the
// application's prompts, and with neither the result is 0, so callers should know what their first
// button does.
int CloudListBase::ask(const AlertRequest &request) const
{
    if (m_alert)
        return m_alert(request);
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->prompts() ? app->prompts()->runAlert(request) : 0;
}

void CloudListBase::announce()
{
    // Told twice: by signal to those connected to this object, and by notification to observers
    // that do not know it.
    emit selectionChanged();
    NotificationCenter::defaultCenter()->postNotificationName(SelectionChanged, this);
}

void CloudListBase::dismissMenu()
{
    QlUIPopoverController::dismissAndRelease(m_popover, true);
    // Cleared so that a later dismissal does not work on the popover already released.
    m_popover = nullptr;
}

} // namespace cloudsync
