// SPDX-License-Identifier: AGPL-3.0-or-later
// The two small mind-map windows the board floats over its panes: the draft map (an idea box
// rooted at a draft note) and the float map (a note's links, a referenced note, a notebook
// around a note, or a notebook's excerpts not yet in its map). The board owns their frames:
// the default square, the remembered frame, replacing an open map, and deleting a draft left
// empty when its window closes. The windows themselves are the mind map's mini-map windows.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"
#include "BoardViewAlpha.h"

#include <app/AppDelegate.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <app/GeometryStrings.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/PopupActionMenu.h>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace bminimaps {

QlBookNote *noteIn(const QVariantMap &info, const std::shared_ptr<QlModelTool> &tool)
{
    const QVariant value = info.value(QStringLiteral("note"));
    if (value.metaType() == QMetaType::fromType<QlBookNote *>())
        return value.value<QlBookNote *>();
    return tool ? tool->noteFromValue(value) : nullptr;
}

QString topicIdIn(const QVariantMap &info)
{
    const QVariant value = info.value(QStringLiteral("topic"));
    if (value.metaType() == QMetaType::fromType<QlTopic *>())
        if (QlTopic *t = value.value<QlTopic *>())
            return t->topicid();
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    const QVariant id = info.value(QStringLiteral("topicid"));
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

// A mini map's window goes from the screen at once and is deleted once the event in hand is
// over: its close button posts the request that ends it, and the boards of the other windows
// are still to be told of it, with the window as the request's object. The window keeps the
// place its map was looked at, as it does when deleted in sight; it deletes its own view.
void release(QPointer<ForumMindMapController> &controller, QPointer<QWidget> &view)
{
    if (controller) {
        controller->viewWillDisappear(false);
        if (view && view->isVisible())
            controller->saveScrollPos();
        controller->deleteLater();
    } else if (view) {
        view->deleteLater();
    }
    if (view)
        view->hide();
    controller = nullptr;
    view = nullptr;
}

// A menu left open over the panes would act on what the new window now covers.
void dismissPopupMenu()
{
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
}

// Whether one of the note's link comments names the note id.
bool linksTo(QlBookNote *note, const QString &noteid)
{
    for (const QVariant &link : note->linkNotes())
        if (link.toMap().value(QStringLiteral("noteid")).toString() == noteid)
            return true;
    return false;
}

} // namespace bminimaps

QRectF QlUIZizidozevuController::miniMapFrame(const QString &key, bool phone) const
{
    const QRectF board(m_root->rect());
    // Only a well-formed frame whose corner leaves room for a small window inside the board.
    return ForumMindMapController::rememberedFrame(boardsettings::defaults()->objectForKey(key), board)
        .value_or(ForumMindMapController::defaultSquare(board, phone));
}

QRectF QlUIZizidozevuController::excerptsMapFrame() const
{
    const QRectF board(m_root->rect());
    return ForumMindMapController::rememberedFrame(
               boardsettings::defaults()->objectForKey(QStringLiteral("quillon_floatmindmapframe_ex")),
               board)
        .value_or(ForumMindMapController::defaultExcerptFrame(board));
}

ForumMindMapController *QlUIZizidozevuController::makeMiniMapWindow(
    const QString &name, const QRectF &frame, double shadowRadius, double cornerRadius,
    const std::function<void(ForumMindMapController *)> &configure)
{
    auto *controller = new ForumMindMapController(this);
    controller->setContainerController(this);
    configure(controller);
    QWidget *window = controller->loadedView();
    window->setObjectName(name);
    window->setParent(m_root);
    window->setGeometry(frame.toRect());
    // The rounded container clips the map; the shadow falls around the window.
    controller->containerView()->setStyleSheet(
        QStringLiteral("#miniMapContainer { border-radius: %1px; background: %2; }")
            .arg(int(cornerRadius))
            .arg(AppDelegate::themeColor(QlTheme::Role::MindMap, QColor(Qt::white)).name()));
    controller->containerView()->setProperty("cornerRadius", cornerRadius);
    auto *shadow = new QGraphicsDropShadowEffect(window);
    QColor shadowColor = AppDelegate::themeColor(QlTheme::Role::Shadow, QColor(Qt::black));
    shadowColor.setAlphaF(0.35);
    shadow->setColor(shadowColor);
    shadow->setBlurRadius(shadowRadius * 2);
    shadow->setOffset(0, 0);
    window->setGraphicsEffect(shadow);
    window->show();
    controller->viewWillAppear(false);
    return controller;
}

bool QlUIZizidozevuController::draftMode() const
{
    return m_draftMap && m_draftMap->isVisible() && m_draftMapIsDraft;
}

void QlUIZizidozevuController::openDraftMindMap(const QVariantMap &info)
{
    auto tool = modelTool();
    QlBookNote *note = bminimaps::noteIn(info, tool);
    // The zoomed notes outline covers the notebook pane the idea box belongs to: it goes first.
    if (digestTableViewInSearch() && m_quickSearch && m_quickSearch->zoomMode())
        runCommand(QStringLiteral("search:"), searchBtn);
    DelayedCall::cancel(this, QStringLiteral("delayRefreshFloatMindMap"));
    bminimaps::dismissPopupMenu();
    bminimaps::release(m_draftController, m_draftMap);
    m_draftNoteId.clear();
    m_draftMapIsDraft = false;
    if (m_notebookPane->isEditing())
        m_notebookPane->setEditing(false);
    // Focus in the notebook's own map instead of a window.
    if (!info.value(QStringLiteral("nofocus")).toBool()
        && info.value(QStringLiteral("nopop")).toBool() && note) {
        // The map's place and its ink under the old focus are kept before the focus moves.
        m_notebookPane->saveScrollPos();
        m_notebookPane->saveMapSketch();
        m_topicFocusNoteId = note->noteid();
        // A child map opens folded under its root; any other focus shows its branch open.
        const QVariant closed = note->draft() ? QVariant(true) : QVariant();
        const QVariant was = note->valueForKey(QStringLiteral("mindclose"));
        if (note->draft() ? !was.toBool() : !was.isNull()) {
            note->setValueForKey(QStringLiteral("mindclose"), closed);
            note->setNote_date(QDateTime::currentDateTimeUtc());
        }
        QPointer<QlUIZizidozevuController> self(this);
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (mindmap::MindMapScrollView *map =
                        self && self->m_notebookPane ? self->m_notebookPane->noteMindMap() : nullptr)
                    map->zoomSelectionSet(nullptr);
            },
            0.3);
        const QString topicid = bminimaps::topicIdIn(info);
        postFromBoard(QStringLiteral("UpdateFromFocusChanged"));
        postFromBoard(QStringLiteral("RefreshAfterDBChange"),
                      {{QStringLiteral("topicid"), topicid.isEmpty() ? note->topicid() : topicid}});
        return;
    }
    // The window takes the map's commands: the notebook's own map lets go of its selection.
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self] {
            mindmap::MindMapScrollView *map =
                self && self->m_notebookPane ? self->m_notebookPane->noteMindMap() : nullptr;
            if (mindmap::MindMapCanvas *canvas = map ? map->mindmapView() : nullptr)
                canvas->setSelViewLst({});
        },
        0.2);
    const bool phone = false;
    const QString topicid = note ? note->topicid() : bminimaps::topicIdIn(info);
    m_draftController = makeMiniMapWindow(
        QStringLiteral("draftMindMap"),
        miniMapFrame(QStringLiteral("quillon_floatmindmapframe_draft"), phone), 3, 20,
        [note, topicid](ForumMindMapController *c) {
            c->slot = ForumMindMapController::Slot::BoardDraft;
            c->setDraftMode(true);
            c->disableCopy = true;
            c->titleBar = true;
            c->showCloseAndCopy = true;
            c->setNote(note);
            c->setTopicId(topicid);
        });
    m_draftMap = m_draftController->view();
    Autoresize::setMask(m_draftMap, Autoresize::Flag::FlexibleWidth
                                        | Autoresize::Flag::FlexibleHeight
                                        | Autoresize::Flag::FlexibleLeftMargin);
    m_draftMapIsDraft = true;
    m_draftNoteId = note ? note->noteid() : QString();
    // On top in exercise or while the card of the draft's owner is open; else under the edit
    // bar.
    // A draft the open card links to was asked for from that card (its idea box, its draft
    // row): under the edit bar it would open unseen behind the card.
    const QString editing = documentPane()->sideNoteEditorNoteId();
    QlBookNote *edited = note && !editing.isEmpty() && tool ? tool->getNoteFromId(editing) : nullptr;
    const bool onTop = m_studyMode == 3
                       || (note && !note->groupnoteid().isEmpty() && editing == note->groupnoteid())
                       || (edited && bminimaps::linksTo(edited, note->noteid()));
    if (!onTop && organizeEditBar && organizeEditBar->parentWidget() == m_root)
        m_draftMap->stackUnder(organizeEditBar);
    else
        m_draftMap->raise();
    refreshResizeButtonUnderDraft();
    postFromBoard(QStringLiteral("RefreshMindMapColor"));
    if (note)
        focusNoteInMiniMapSoon(note->noteid(), &QlUIZizidozevuController::m_draftController);
}

// A map window shows its note once its map has loaded (0.2 s on), if both are still there.
void QlUIZizidozevuController::focusNoteInMiniMapSoon(
    const QString &noteid, QPointer<ForumMindMapController> QlUIZizidozevuController::*map)
{
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, noteid, map] {
            auto tool = self ? self->modelTool() : nullptr;
            QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr;
            if (n && (self->*map))
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("FocusNoteInDigestView"), (self->*map).data(),
                    {{QStringLiteral("note"), QVariant::fromValue(n)},
                     {QStringLiteral("view"),
                      QVariant::fromValue<QObject *>((self->*map)->view())},
                     {QStringLiteral("onlyForum"), true}});
        },
        0.2);
}

void QlUIZizidozevuController::refreshResizeButtonUnderDraft()
{
    // The resize button gives way while the draft map covers it.
    if (m_draftMap && m_draftMap->isVisible()) {
        const bool covered = resizeBtn && m_draftMap->geometry().intersects(resizeBtn->geometry());
        btools::alphaOf(resizeBtn, covered ? 0 : 1);
        DelayedCall::perform(this, QStringLiteral("delayRefreshFloatMindMap"), 200,
                             [this] { refreshResizeButtonUnderDraft(); });
    } else {
        btools::alphaOf(resizeBtn, 1);
    }
}

void QlUIZizidozevuController::closeDraftMindMap(const QVariantMap &info)
{
    if (!m_draftMap)
        return;
    auto tool = modelTool();
    QlBookNote *draft = tool && !m_draftNoteId.isEmpty() ? tool->getNoteFromId(m_draftNoteId)
                                                          : nullptr;
    // The card open in the side notes may show the draft, itself or through its reference.
    const QString editingId = documentPane()->sideNoteEditorNoteId();
    QlBookNote *edited = tool && !editingId.isEmpty() ? tool->getNoteFromId(editingId) : nullptr;
    if (edited)
        edited->switchReference();
    // The map shows the draft or the note it belongs to once the window is gone.
    QStringList shownIds = draft ? QStringList{draft->noteid(), draft->groupnoteid()}
                                 : QStringList();
    // A draft that belongs to another note and holds nothing is deleted with its window;
    // outside organize mode the window takes no part in editing and nothing is deleted.
    if (draft && tool && m_studyMode == 2) {
        QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
            draft->topicid(), draft->noteid(), QString(), 0, false);
        const bool keep = draft->groupnoteid().isEmpty() || !draft->mindlinks().isEmpty()
                          || !draft->notetitle().isEmpty() || !draft->highlight_text().isEmpty()
                          || !draft->highlight_pic().isEmpty() || !draft->notes().isEmpty()
                          || (sketch && !sketch->notes().isEmpty())
                          || info.value(QStringLiteral("nodelete")).toBool();
        if (!keep) {
            const QString topicid = draft->topicid();
            shownIds.removeFirst(); // a deleted draft's node is on its way out
            tool->deleteBookNote(draft->noteid());
            tool->setTopicDirty(m_notebookPane->currTopic());
            postFromBoard(QStringLiteral("RefreshAfterDBChange"),
                          {{QStringLiteral("topicid"), m_notebookPane->currTopic()}});
        } else {
            const QString owner = draft->groupnoteid();
            if (edited && !owner.isEmpty()
                && (owner == edited->noteid()
                    || (edited->refNote() && owner == edited->refNote()->noteid())))
                documentPane()->refreshSideNoteEditor();
            // The owner's node draws the idea box's picture, which is now out of date.
            mindmap::MindMapScrollView *map = m_notebookPane->noteMindMap();
            mindmap::MindMapCanvas *canvas = map && map->window() && map->isVisible()
                                                 ? map->mindmapView()
                                                 : nullptr;
            if (canvas && !owner.isEmpty()) {
                for (const mindmap::NodePtr &node : canvas->notes()) {
                    if (node && node->noteid() == owner) {
                        m_notebookPane->refreshDraftUpdateTimeStamp();
                        if (canvas->tiledView())
                            canvas->tiledView()->setNeedsDisplay();
                        break;
                    }
                }
            }
            m_notebookPane->saveScrollPos();
        }
    }
    bminimaps::release(m_draftController, m_draftMap);
    m_draftNoteId.clear();
    m_draftMapIsDraft = false;
    refreshResizeButtonUnderDraft();
    m_notebookPane->viewWillLayoutSubviews();
    if (mindmap::MindMapScrollView *map = m_notebookPane->noteMindMap()) {
        if (mindmap::MindMapCanvas *canvas = map->mindmapView()) {
            for (const mindmap::NodePtr &node : canvas->notes()) {
                if (node && !node->noteid().isEmpty() && shownIds.contains(node->noteid())) {
                    canvas->setSelViewLst({mindmap::MapSelEntry{node}});
                    break;
                }
            }
        }
    }
    if (sketchModeInMap()) {
        QPointer<QlUIZizidozevuController> self(this);
        AsyncTaskManager::performBlockDelay(
            [self] {
                if (self && !self->isViewHidden())
                    self->postFromBoard(QStringLiteral("RefreshCanvasResponder"));
            },
            0.5);
    }
    postFromBoard(QStringLiteral("RefreshMindMapColor"));
}

void QlUIZizidozevuController::openFloatMindMap(const QVariantMap &info)
{
    auto tool = modelTool();
    QlBookNote *note = bminimaps::noteIn(info, tool);
    bminimaps::dismissPopupMenu();
    bminimaps::release(m_floatController, m_floatMap);
    QRectF frame;
    QString title;
    if (note) {
        frame = miniMapFrame(QStringLiteral("quillon_floatmindmapframe"), false);
        if (info.value(QStringLiteral("reference")).toBool()) {
            title = tr("The Referenced Note");
            if (note->hasReference())
                title += QLatin1Char(' ') + tr("(Source)");
        } else {
            title = info.value(QStringLiteral("onlyLinksOfCurrNote")).toBool()
                        ? tr("Links")
                        : tr("The Linked Note");
        }
    } else if (info.contains(QStringLiteral("topic"))) {
        frame = excerptsMapFrame();
        title = tr("Excerpts (Draggable to MindMap)");
    } else {
        return;
    }
    const bool showAll = info.value(QStringLiteral("showAllTopic")).toBool();
    const bool noParentDraft = info.value(QStringLiteral("noParentDraft")).toBool();
    const bool onlyLinks = info.value(QStringLiteral("onlyLinksOfCurrNote")).toBool();
    const QString topicid = bminimaps::topicIdIn(info);
    if (showAll) {
        if (QlTopic *t = tool ? tool->getTopicFromId(topicid) : nullptr) {
            title = t->title();
            QlBookNote *centre = note && !noParentDraft ? note->parentDraft() : note;
            const QString first = centre ? centre->firstText() : QString();
            if (!first.isEmpty())
                title += QStringLiteral("|") + first;
        }
    }
    m_floatController = makeMiniMapWindow(
        QStringLiteral("floatMindMap"), frame, 10, 8,
        [&](ForumMindMapController *c) {
            c->slot = ForumMindMapController::Slot::BoardFloat;
            c->titleBar = true;
            c->showCloseAndCopy = true;
            c->setShowAllTopic(showAll);
            c->noParentDraft = noParentDraft;
            c->disableCopy = !showAll;
            c->onlyLinksOfCurrNoteId = onlyLinks && note ? note->noteid() : QString();
            c->setNote(note);
            c->setTopicId(note && !showAll ? QString() : topicid);
            c->onlyHidden = !note;
            c->setTitleText(QStringLiteral("      %1      ").arg(title));
        });
    m_floatMap = m_floatController->view();
    m_floatMap->raise();
    if (note)
        focusNoteInMiniMapSoon(note->noteid(), &QlUIZizidozevuController::m_floatController);
}

void QlUIZizidozevuController::closeFloatMindMap()
{
    bminimaps::release(m_floatController, m_floatMap);
}

void QlUIZizidozevuController::closeFloatingMindMaps()
{
    // Back in the library: neither window may come back over the next notebook opened. The
    // draft map is taken away, not closed as its own button does, so its note stays as it is.
    bminimaps::release(m_floatController, m_floatMap);
    if (!m_draftController && !m_draftMap)
        return;
    bminimaps::release(m_draftController, m_draftMap);
    m_draftNoteId.clear();
    m_draftMapIsDraft = false;
    refreshResizeButtonUnderDraft();
}

qint64 QlUIZizidozevuController::draggingCopy() const
{
    if (draftMode() && m_draftController)
        return m_draftController->draggingCopy();
    return m_draggingCopy;
}

int QlUIZizidozevuController::nodeDragModeFrom(QObject *poster) const
{
    // The canvas that began the drag sits inside its map view; the map's window answers.
    for (auto *w = qobject_cast<QWidget *>(poster); w; w = w->parentWidget())
        if (auto *map = qobject_cast<mindmap::MindMapScrollView *>(w)) {
            if (auto *mini = dynamic_cast<ForumMindMapController *>(map->mindmapController()))
                return int(mini->draggingCopy());
            break;
        }
    return nodeDragMode();
}

void QlUIZizidozevuController::setDraggingCopy(qint64 mode)
{
    // In draft mode the notebook pane's menu shows and changes the draft map's own mode.
    if (draftMode() && m_draftController) {
        m_draftController->setDraggingCopy(mode);
        return;
    }
    m_draggingCopy = mode;
    boardsettings::defaults()->setObjectForKey(QVariant(mode),
                                               QStringLiteral("quillon_draggingcopymode0"));
}
