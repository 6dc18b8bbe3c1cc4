// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryRows.h"

#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSelectController.h>
#include <library/QlUITopicSwitchController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <rootwindow/QlUIRootViewController.h>


// Opens a library row by its text, choosing the pane from the ending: ".pdf" leads to documents,
// anything else to notebooks. Both paths first bring the row into the list, by adding a visible
// note or switching folder, then reload, since the row texts are read from the pane. The first row
// containing the text wins.
bool roottest::openRow(QlUIRootViewController *root, const QString &text)
{
    // Documents show on the home's documents pane, notebooks on its notebooks pane.
    QlUIBookShelfViewController *shelf = root->fShelfController();
    // The comparison is case-sensitive, so a name ending in ".PDF" is looked up as a notebook.
    const bool notebook = !text.endsWith(QLatin1String(".pdf"));
    if (notebook)
        shelf->goNoteBook();
    else
        shelf->goBook();
    shelf->reloadTopics();
    if (notebook) {
        // The notebooks pane lists notebooks that hold a visible note: the one asked for gets one.
        QlUITopicSelectController *topics = shelf->fTopicsController();
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool ? tool->managedObjectContext() : nullptr;
        if (!context)
            return false;
        for (QlTopic *t : tool->getTopics()) {
            // The title is matched with its "Notebook: " prefix, so the caller may pass the bare
            // title or the prefixed form. Every matching notebook without a visible note gets one.
            if (!QStringLiteral("Notebook: %1").arg(t->title()).contains(text) || tool->hasNotesNotHidden(t->topicid()))
                continue;
            auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("visible-") + t->topicid());
            note->setTopicid(t->topicid());
            note->setNotetitle(QStringLiteral("visible"));
            note->setValueForKey(QStringLiteral("zindex"), 0);
        }
        // The notes must be stored before the notice and the reload below.
        if (!context->save().ok())
            return false;
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTopicFlagMap"));
        shelf->reloadTopics();
        const QStringList rows = topics->rowTexts();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).contains(text)) {
                topics->didSelectItem(i);
                return true;
            }
        }
        return false;
    }
    // The folder view lists the documents of the current folder: go to the document's own.
    if (std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance()) {
        // Only the part after the last slash finds the record: "Physics/a.pdf" looks up "a.pdf".
        // The row search below still uses the whole text.
        if (QlBook *book = tool->getBookFromFile(text.section(QLatin1Char('/'), -1))) {
            tool->setCurrentFolder(book->path());
            shelf->reloadTopics();
        }
    }
    QlUITopicSwitchController *books = shelf->fBooksController();
    const QStringList rows = books->rowTexts();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).contains(text)) {
            books->didSelectItem(i);
            return true;
        }
    }
    return false;
}
