// SPDX-License-Identifier: AGPL-3.0-or-later
// Key commands and drags that reach the notebook pane through the study board: each goes on to
// the view of the pane that takes it.
#include "NoteSearchViewController.h"

#include <mindmap/MindMapScrollView.h>
#include <outline/DigestTableView.h>

#include <QPointer>

namespace {

// Only a view on screen takes keys: a hidden map would swallow commands (zoom, copy) meant
// for the document beside it.
QlUIKeyProcess *keyViewOf(QWidget *view)
{
    if (!view || !view->isVisible())
        return nullptr;
    return dynamic_cast<QlUIKeyProcess *>(view);
}

QlDropTarget *dropViewOf(QWidget *view)
{
    if (!view || !view->isVisible())
        return nullptr;
    return dynamic_cast<QlDropTarget *>(view);
}

} // namespace

bool NoteSearchViewController::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    for (QlUIKeyProcess *view : {keyViewOf(noteMindMap()), keyViewOf(noteTableView())}) {
        if (view && view->canProcessKeyDown(input, flags, checked))
            return true;
    }
    return false;
}

void NoteSearchViewController::keyDown(const QString &input, int flags)
{
    for (QlUIKeyProcess *view : {keyViewOf(noteMindMap()), keyViewOf(noteTableView())}) {
        if (view && view->canProcessKeyDown(input, flags, nullptr)) {
            view->keyDown(input, flags);
            return;
        }
    }
}

QlDropTarget *NoteSearchViewController::checkDragging(const QVariantMap &info)
{
    NotebookPaneBoard *b = board();
    for (QlDropTarget *view : {dropViewOf(b->draftMindMap()), dropViewOf(b->digestTableViewInSearch()),
                               dropViewOf(noteMindMap()), dropViewOf(noteTableView())}) {
        if (!view)
            continue;
        if (QlDropTarget *target = view->checkDragging(info))
            return target;
    }
    return nullptr;
}
