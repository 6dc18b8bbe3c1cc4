// SPDX-License-Identifier: AGPL-3.0-or-later
// The map search: nodes whose notes do not match are dimmed, and the view can zoom to the
// matches.
#include "MindMapScrollView.h"
#include "MindMapCanvas.h"
#include "MindMapFetch.h"
#include "MindMapTiledLayer.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QSet>

namespace mindmap {

namespace {

// Changes this one flag and keeps the others. A node that already has the wanted state is not
// touched.
void setDeactive(MindMapNote *n, bool on)
{
    if (n->flags().deactive == on)
        return;
    NodeFlags f = n->flags();
    f.deactive = on;
    n->setFlags(f);
}

} // namespace

void MindMapScrollView::setSearchText(const QString &text, bool zoom)
{
    // Backslashes become spaces before trimming, so text made of nothing else counts as empty and
    // ends the search.
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\\'), QLatin1Char(' '));
    m_searchText = cleaned.trimmed();
    const std::vector<NodePtr> &nodes = m_canvas->notes();
    // The search works on notebook maps without a focused note. Otherwise the dimming is removed
    // from the nodes, and a requested zoom goes to the whole map, which is what nullptr asks for.
    if (m_searchText.isEmpty() || !m_currNote.isEmpty() || m_currTopic.isEmpty()) {
        for (const NodePtr &n : nodes)
            setDeactive(n.get(), false);
        if (m_canvas->tiledView())
            m_canvas->tiledView()->setNeedsDisplay();
        if (zoom)
            zoomSelectionSet(nullptr);
        return;
    }
    std::shared_ptr<QlModelTool> tool = dbTool();
    // Matches come from the database as note ids, and a node is dimmed when its id is not among
    // them. The notes of the matching nodes are collected for the zoom.
    const QStringList ids = mapSearchMatches(tool.get(), m_currTopic, m_searchText);
    const QSet<QString> matched(ids.begin(), ids.end());
    QList<QlBookNote *> notes;
    for (const NodePtr &n : nodes) {
        const bool hit = matched.contains(n->noteid());
        setDeactive(n.get(), !hit);
        if (hit && n->note())
            notes << n->note();
    }
    if (m_canvas->tiledView())
        m_canvas->tiledView()->setNeedsDisplay();
    if (zoom)
        zoomSelectionSet(&notes);
}

} // namespace mindmap
