// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PaneWindow.h"

#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>

#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <BenchTiming.h>

#include <utility>

namespace benchpane {

// Hosts a notebook pane inside a board's view, waits for it to load and measures its pictures. The
// constructor places and shows the views; waitOpen then polls the pane until they exist and, where
// asked for, a reload counter has passed the value saved before opening. openTopic saves both
// counters again before it switches notebooks, so the next waitOpen counts only later loads.
// screenPictures reads the widgets and the map's cache as they are at the call.
Board::Board(QString topic)
    : m_topic(std::move(topic))
{
    setView(new QWidget);
}

PaneWindow::PaneWindow(const QString &topic, Views views)
    : m_views(views)
    , m_board(topic)
{
    m_window.setCentralWidget(m_board.view());
    m_board.view()->setFixedSize(1400, 900);
    m_pane = new NoteSearchViewController(&m_board);
    m_pane->setContainerController(&m_board);
    m_pane->setCurrTopic(topic);
    // Topic, mode and segment are set before the pane's view() is first called here, so the view
    // is asked for with these choices made.
    if (views == Views::SideBySide) {
        m_pane->setMixMode(true);
        m_pane->setSegHybridIndex(NoteSearchViewController::HybridIndex);
    } else {
        m_pane->setMixMode(false);
        m_pane->setSegIndex(NoteSearchViewController::OutlineIndex);
        m_pane->setSegHybridIndex(NoteSearchViewController::OutlineIndex);
    }
    m_pane->view()->setParent(m_board.view());
    m_pane->view()->setGeometry(0, 0, 1400, 900);
    m_window.show();
    m_pane->view()->show();
}

PaneWindow::~PaneWindow()
{
    // Runs before the members are destroyed, so the pane goes while the board it points to still
    // exists.
    delete m_pane;
}

bool PaneWindow::waitOpen(bool mapLoaded) const
{
    NoteSearchViewController *pane = m_pane;
    const int outlineBefore = m_outlineReloadsBefore, mapBefore = m_mapReloadsBefore;
    // The outline alone ignores mapLoaded and always needs one reload beyond the saved count.
    if (m_views == Views::OutlineOnly)
        return benchtime::waitUntil(
            [pane, outlineBefore] { return pane->noteTableView() && pane->outlineReloads() > outlineBefore; });
    return benchtime::waitUntil([pane, mapLoaded, mapBefore] {
        return pane->noteTableView() && pane->noteMindMap() && (!mapLoaded || pane->mapReloads() > mapBefore);
    });
}

void PaneWindow::openTopic(const QString &topic)
{
    // Saved before anything below can start a load; saved later, a finished load could be counted
    // in and waitOpen would time out.
    m_outlineReloadsBefore = m_pane->outlineReloads();
    m_mapReloadsBefore = m_pane->mapReloads();
    m_pane->closeMap();
    m_pane->clearCache();
    m_board.setTopic(topic);
    m_pane->setCurrTopic(topic);
    m_pane->updateViewStatus();
}

PaneWindow::ScreenPictures PaneWindow::screenPictures() const
{
    constexpr double kMb = 1024.0 * 1024.0;
    ScreenPictures p;
    QWidget *window = m_board.view()->window();
    const double ratio = window->devicePixelRatioF();
    // Four bytes per device pixel: 1,400 x 900 at ratio 1 is 5,040,000 bytes, about 4.8 MB.
    p.windowMb = window->width() * ratio * window->height() * ratio * 4 / kMb;
    // The outline's rows on screen that show a picture excerpt, each picture decoded at its size.
    const QRect shown = window->rect();
    for (DigestTableViewCell *cell : window->findChildren<DigestTableViewCell *>()) {
        if (!cell->isVisible() || !cell->note())
            continue;
        const QRect onWindow(cell->mapTo(window, QPoint()), cell->size());
        // A row can lie inside the window's rectangle yet be clipped away by its parents; its
        // visible region is then empty.
        if (!onWindow.intersects(shown) || !cell->visibleRegion().boundingRect().isValid())
            continue;
        const QVariantMap pic = cell->note()->valueForKey(QStringLiteral("highlight_pic")).toMap();
        const QSizeF size = pic.value(QStringLiteral("size")).toSizeF();
        if (pic.isEmpty() || size.isEmpty())
            continue;
        ++p.notePictures;
        p.notePicturesMb += size.width() * ratio * size.height() * ratio * 4 / kMb;
    }
    // The map's pictures as it decoded them to draw the nodes it shows.
    if (mindmap::MindMapScrollView *map = m_pane->noteMindMap()) {
        if (mindmap::MindMapCanvas *canvas = map->mindmapView(); canvas && canvas->tiledView()) {
            if (auto cache = canvas->tiledView()->mapLayer().imageCache()) {
                // The whole cache is counted, with its cost taken as bytes; a picture also shown
                // in an outline row counts twice.
                p.notePictures += cache->count();
                p.notePicturesMb += double(cache->totalCost()) / kMb;
            }
        }
    }
    return p;
}

} // namespace benchpane
