// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PaneWindow.h"

#include <notebookpane/NoteSearchViewController.h>

#include <QWidget>

#include <BenchTiming.h>

#include <utility>

namespace benchpane {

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
    delete m_pane;
}

bool PaneWindow::waitOpen(bool mapLoaded) const
{
    NoteSearchViewController *pane = m_pane;
    if (m_views == Views::OutlineOnly)
        return benchtime::waitUntil([pane] { return pane->noteTableView() && pane->outlineReloads() > 0; });
    return benchtime::waitUntil([pane, mapLoaded] {
        return pane->noteTableView() && pane->noteMindMap() && (!mapLoaded || pane->mapReloads() > 0);
    });
}

} // namespace benchpane
