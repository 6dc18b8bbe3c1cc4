// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DragModes.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>

#include <QCoreApplication>
#include <QLabel>
#include <QThread>

#include <algorithm>

namespace dragmodes {

namespace {

// Moves the drag modes between the host board, the defaults and the draft mind map, and turns a
// drag begun in the tab bar into a notification. The setters write the host's field first, then
// the defaults if asked; the sync methods go the other way, from defaults to host, and ignore
// notifications from the board's own window. While the draft shows, main-thread reads and writes
// of the dragging copy mode go to the draft instead of the board. The notebook's drag button is
// refreshed only once the app has started.
const QString kTextImage = QStringLiteral("quillon_textimagemode");
const QString kDragDrop = QStringLiteral("quillon_dragdropmode");
const QString kDraggingCopy = QStringLiteral("quillon_draggingcopymode0");
// The board's tabs keep their index in the tab infos under this property.
const char *const kTabTag = "tabTag";

// Without an application object there is no main thread to compare with, so the answer is true.
bool onMainThread()
{
    return !QCoreApplication::instance()
           || QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

QRectF tabImageRect(const QRectF &icon, const QRectF &tab, const QSizeF &thumb)
{
    QRectF r = icon;
    r.moveLeft(tab.center().x() - r.width() / 2);
    r.adjust(-30, -30, 30, 30);
    // The new width keeps the left edge. A 20x20 icon on a tab centred at x 100 starts at 90,
    // grows to 80x80 from x 60, and a 60x80 thumbnail makes it 60 wide. A thumbnail of zero height
    // would divide by zero, so the square stays.
    if (thumb.height() > 0)
        r.setWidth(r.height() * thumb.width() / thumb.height());
    return r;
}

DragModeCommands::DragModeCommands(DragModeHost *host, UserDefaults *defaults)
    : m_host(host)
    , m_defaults(defaults)
{
}

void DragModeCommands::syncTextImageMode(const Notification &n)
{
    if (m_host->ownWindow(n))
        return;
    const bool stored = m_defaults->boolForKey(kTextImage);
    // The box tool is switched only on a real change, while the button below is set every time.
    if (stored != m_host->textImageMode()) {
        m_host->takeTextImageMode(stored);
        m_host->switchBoxTool();
    }
    m_host->showTextImageButton(m_host->textImageMode());
}

void DragModeCommands::setDragAndDropMode(bool on, bool save)
{
    m_host->takeDragAndDropMode(on);
    if (save)
        m_defaults->setBoolForKey(on, kDragDrop);
    if (m_host->appStarted())
        m_host->refreshNotebookDragButton();
}

void DragModeCommands::syncDragDropMode(const Notification &n)
{
    if (m_host->ownWindow(n))
        return;
    m_host->takeDragAndDropMode(m_defaults->boolForKey(kDragDrop));
    // 0 is itself a mode (one-way link), so an unset key must be told apart from a stored 0 before
    // the number is read.
    const QVariant stored = m_defaults->objectForKey(kDraggingCopy);
    m_host->takeOwnDraggingCopy(stored.isValid() ? m_defaults->integerForKey(kDraggingCopy) : 4);
    if (m_host->appStarted())
        m_host->refreshNotebookDragButton();
}

void DragModeCommands::setDraggingCopy(qint64 mode, bool save)
{
    // The thread test comes first, so draftShowing() is not called off the main thread. A change
    // made for the draft returns here: it is neither stored nor does it touch the board's own
    // mode.
    if (onMainThread() && m_host->draftShowing()) {
        m_host->setDraftDraggingCopy(mode);
        return;
    }
    m_host->takeOwnDraggingCopy(mode);
    if (save)
        m_defaults->setIntegerForKey(mode, kDraggingCopy);
    if (m_host->appStarted())
        m_host->refreshNotebookDragButton();
}

qint64 DragModeCommands::draggingCopy() const
{
    if (onMainThread() && m_host->draftShowing())
        return m_host->draftDraggingCopy();
    return m_host->ownDraggingCopy();
}

bool DragModeCommands::handleDrag(const QPointF &start)
{
    StripTabBar *bar = m_host->tabBar();
    if (!bar || bar->isHidden() || !bar->isVisible() || !QRectF(bar->rect()).contains(start))
        return false;
    // The frontmost tab first: later siblings are drawn over earlier ones.
    QList<StripTab *> tabs = bar->items();
    const auto depth = [](const StripTab *tab) {
        const QObject *parent = tab->parent();
        return parent ? parent->children().indexOf(const_cast<StripTab *>(tab)) : -1;
    };
    // Children with indexes 2, 5 and 3 are tried as 5, 3, 2. Parentless tabs get -1 and come last,
    // and ties keep the bar's order.
    std::stable_sort(tabs.begin(), tabs.end(),
                     [&](const StripTab *a, const StripTab *b) { return depth(a) > depth(b); });
    const QVariantList infos = m_host->tabInfos();
    for (StripTab *tab : std::as_const(tabs)) {
        const QPointF inTab = tab->mapFrom(bar, start);
        if (!QRectF(tab->rect()).contains(inTab))
            continue;
        // An invalid QVariant converts to 0, which would pick the first document, so a missing tag
        // is turned into -1 and the tab is skipped.
        const QVariant tagValue = tab->property(kTabTag);
        const int tag = tagValue.isValid() ? tagValue.toInt() : -1;
        if (tag < 0 || tag >= infos.size())
            continue;
        const QString md5 = infos.at(tag).toMap().value(QStringLiteral("bookmd5")).toString();
        // A tab with a usable tag decides the result: without a thumbnail the drag is refused, and
        // tabs lying under it are not tried.
        const QImage thumb = md5.isEmpty() ? QImage() : m_host->thumbnailOf(md5);
        if (thumb.isNull())
            return false;
        m_host->setCurrentTopicOfBook(md5);
        QWidget *window = tab->window();
        const QPointF position = tab->mapTo(window, inTab);
        // Without an icon the rect has the default QSizeF of -1 by -1, which tabImageRect grows to
        // 59 by 59 around the press position's height.
        const QWidget *icon = tab->iconImageView();
        const QRectF iconRect = icon ? QRectF(icon->mapTo(window, QPointF()), icon->size())
                                     : QRectF(position, QSizeF());
        const QRectF tabRect(tab->mapTo(window, QPointF()), tab->size());
        const QByteArray data =
            QStringLiteral("corvanelle3app://book/%1").arg(md5).toUtf8();
        m_host->post(QStringLiteral("StartDraggingBookTab"),
                     {{QStringLiteral("draggingPosition"), position},
                      {QStringLiteral("image"), thumb},
                      {QStringLiteral("rect"), tabImageRect(iconRect, tabRect, thumb.size())},
                      {QStringLiteral("data"), data}});
        return true;
    }
    return false;
}

} // namespace dragmodes
