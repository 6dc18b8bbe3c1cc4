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

PaneWindow::PaneWindow(const QString &topic)
    : m_board(topic)
{
    m_window.setCentralWidget(m_board.view());
    m_board.view()->setFixedSize(1400, 900);
    m_pane = new NoteSearchViewController(&m_board);
    m_pane->setContainerController(&m_board);
    m_pane->setCurrTopic(topic);
    m_pane->setMixMode(true);
    m_pane->setSegHybridIndex(NoteSearchViewController::HybridIndex);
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
    return benchtime::waitUntil([pane, mapLoaded] {
        return pane->noteTableView() && pane->noteMindMap() && (!mapLoaded || pane->mapReloads() > 0);
    });
}

} // namespace benchpane
