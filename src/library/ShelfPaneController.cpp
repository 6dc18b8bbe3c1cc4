// SPDX-License-Identifier: AGPL-3.0-or-later
// The lifecycle and header strip the library's shelf panes share.
#include "ShelfPaneController.h"

#include "TopicGridLayout.h"

#include <platform/ui/VirtualTableView.h>
#include <widgets/FlatSegmentedControl.h>

#include <QEvent>
#include <QPushButton>
#include <QWidget>

void ShelfPaneController::forgetCounts()
{
    m_countCache.clear();
    m_countsAsked.clear();
    ++m_generation;
}

bool ShelfPaneController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()) {
        switch (event->type()) {
        case QEvent::Resize:
            viewWillLayoutSubviews();
            break;
        case QEvent::Show:
            if (!m_appeared)
                viewWillAppear();
            break;
        case QEvent::Hide:
            if (m_appeared && !view()->isVisible())
                viewWillDisappear();
            break;
        default:
            break;
        }
    }
    return QlUIViewController::eventFilter(watched, event);
}

std::pair<FlatSegmentedControl *, QPushButton *> ShelfPaneController::addSortAndListButtons(QWidget *strip,
                                                                                          const QString &sortName)
{
    auto *sort = new FlatSegmentedControl(QVariantList{tr("Recent"), tr("Name")}, false, strip);
    sort->setObjectName(QStringLiteral("sortSegment"));
    sort->setAccessibleName(sortName);
    sort->resize(208, 25);
    auto *list = new QPushButton(QStringLiteral("☰"), strip);
    list->setObjectName(QStringLiteral("listButton"));
    list->setAccessibleName(tr("List mode"));
    list->setToolTip(tr("List mode"));
    list->setCheckable(true);
    list->setFlat(true);
    list->resize(40, 40);
    connect(list, &QPushButton::clicked, this, [this] { toggleList(); });
    connect(sort, &FlatSegmentedControl::valueChanged, this, [this, sort] { updateSort(sort->selectedSegmentIndex()); });
    return {sort, list};
}

void ShelfPaneController::placeHeaderStrip(VirtualTableView *grid, QWidget *strip, QWidget *sortSegment,
                                           QWidget *listButton, bool listMode)
{
    const int stripWidth = grid->viewport()->width();
    const topicgrid::Metrics m = topicgrid::metrics(stripWidth, listMode);
    strip->resize(stripWidth, 40 + int(m.insets.top()));
    sortSegment->move((stripWidth - 208) / 2, (40 - 25) / 2 + 1);
    listButton->move(stripWidth - 64, 0);
}
