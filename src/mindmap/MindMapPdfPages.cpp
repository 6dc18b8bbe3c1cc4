// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapPdfPages.h"
#include "MindMapScrollView.h"

#include <reader/NotedBookPdfExport.h>

#include <QFileInfo>

namespace mindmap {

void installNotebookPdfPages()
{
    NotebookPdfPages::shared().mindMap = [](const NotebookPdfPages::Request &r) {
        // The view lives only for its own drawing, inside the export's canvas so that it is
        // laid out at the page's size.
        MindMapScrollView view(r.host);
        view.setGeometry(QRect(QPoint(0, 0), r.pageSize.toSize()));
        view.setCurrBook(r.bookmd5);
        view.setCurrTopic(r.topicid);
        if (r.draftNoteId.isEmpty())
            view.disableFocusMode = !r.focusMode;
        else
            view.setCurrNote(r.draftNoteId);
        view.initTemplate();
        if (view.renderToPDFFile(r.path, r.pageSize) < 0 || !QFileInfo::exists(r.path))
            return -1;
        return 1;
    };
}

} // namespace mindmap
