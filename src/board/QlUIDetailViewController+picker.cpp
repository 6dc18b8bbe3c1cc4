// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook picker: notes cloned into a notebook or a card deck, documents or an outline
// imported, a deck bound to a review notebook, dictionary notebooks chosen. The library's
// notebooks pane is configured and shown in the window's clone container.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlUICloneController.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>

#include <climits>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

QList<QVariantMap> noteInfos(QlModelTool &tool, const QStringList &ids)
{
    QList<QVariantMap> rows;
    for (const QString &id : ids) {
        QlBookNote *note = tool.getNoteFromId(id);
        if (!note)
            continue;
        rows << QVariantMap{{QStringLiteral("noteid"), id},
                            {QStringLiteral("mindlinks"), note->valueForKey(QStringLiteral("mindlinks")).toString()},
                            {QStringLiteral("summary"), note->valueForKey(QStringLiteral("summary")).toBool()}};
    }
    return rows;
}

} // namespace

QString QlUIDetailViewController::pickerTitle(const PickerRequest &r, int notes, int all)
{
    if (r.exerciseMode)
        return r.binding ? tr("Bind %1 notes to a review notebook").arg(notes)
                         : tr("Add %1 notes to a card deck").arg(notes);
    if (r.dictionary)
        return tr("Select Notebooks as Dictionaries");
    if (r.importURL.startsWith(QLatin1String("books://")))
        return tr("Import documents into a notebook");
    if (r.importURL.isEmpty())
        return tr("Copy %1 notes into a notebook").arg(all);
    return tr("Import notes into a notebook");
}

bool QlUIDetailViewController::selectTopic(const PickerRequest &r)
{
    auto tool = QlModelTool::globalInstance();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    NotebookSelectPane *select = makers.notebookSelect ? makers.notebookSelect(this) : nullptr;
    if (!tool || !select) {
        qCInfo(lcDocumentPane) << "the notebook picker is not available";
        showHud(tr("Choosing a notebook is not available in this version."), 2);
        return false;
    }
    if (m_active) {
        m_active->closeHighlightEdit(false);
        m_active->dismissReference();
    }
    QPointer<QlUIDetailViewController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self] {
            if (self)
                self->post(QStringLiteral("saveDatabase"));
        },
        0.5);
    NotebookSelectRequest request;
    if (QlTopic *topic = r.topicid.isEmpty() ? nullptr : tool->getTopicFromId(r.topicid)) {
        request.topicid = r.topicid;
        request.localbookmd5 = topic->localbookmd5();
    }
    request.noteids = r.notes;
    request.importURL = r.importURL;
    request.exerciseMode = r.exerciseMode;
    request.binding = r.binding;
    request.dictionary = r.dictionary;
    const QStringList all = tool->getAllChildnotes(
        noteInfos(*tool, r.topLevelNotes.isEmpty() ? r.notes : r.topLevelNotes));
    QString title;
    if (r.exerciseMode && all.size() != r.notes.size() && r.alert) {
        AppPrompts *ask = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->prompts() : nullptr;
        const bool yes = ask && ask->runAlert({QString(),
                                               tr("Do you want to add all descendant notes of "
                                                  "selected notes to Deck?"),
                                               QString(),
                                               {tr("Yes"), tr("No")}})
                                    == 0;
        if (yes) {
            request.noteids = all;
            title = r.binding ? pickerTitle(r, int(r.notes.size()), 0)
                              : pickerTitle(r, int(all.size()), 0);
        } else {
            // The selection alone, in outline order.
            QStringList sorted = r.notes;
            std::stable_sort(sorted.begin(), sorted.end(), [&all](const QString &a, const QString &b) {
                const qsizetype ia = all.indexOf(a), ib = all.indexOf(b);
                return (ia < 0 ? INT_MAX : ia) < (ib < 0 ? INT_MAX : ib);
            });
            request.noteids = sorted;
            title = pickerTitle(r, int(r.notes.size()), 0);
        }
    } else {
        title = pickerTitle(r, int(r.notes.size()), int(all.size()));
    }
    select->configure(request);
    m_lastPickerRequest = request;
    m_lastPickerTitle = title;
    AsyncTaskManager::performBlockDelay(
        [self, select] {
            if (!self)
                return;
            const int count = select->loadTopics();
            if (self->m_popoverTopicSwitch)
                self->m_popoverTopicSwitch->setPopoverPreferContentSize(
                    QSize(368, std::min(count, 4) * 80 + 154));
        },
        0.1);
    AppDelegate *app = AppDelegate::sharedInstance();
    UIKitBridgeAppDelegate *window =
        app && m_root ? app->sceneDelegateFromWindow(m_root->window()) : nullptr;
    QlUICloneController *clone = window ? window->cloneController() : nullptr;
    if (!clone) {
        qCInfo(lcDocumentPane) << "no clone container in this window";
        return false;
    }
    clone->setSelectController(select->controller());
    clone->titleLabel()->setText(title);
    clone->setHolderController(window->rootViewController());
    clone->present();
    return true;
}

void QlUIDetailViewController::selectTopicOnRect(const QRectF &, const QString &newTopicId,
                                                 const QString &importPath)
{
    PickerRequest r;
    r.topicid = newTopicId;
    r.importURL = importPath;
    selectTopic(r);
}
