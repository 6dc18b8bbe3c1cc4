// SPDX-License-Identifier: AGPL-3.0-or-later
// The two small mind-map windows the board floats over its panes: the draft map (an idea box
// rooted at a draft note) and the float map (a note's links, a referenced note, a notebook
// around a note, or a notebook's excerpts not yet in its map). The board owns their frames:
// the default square, the remembered frame, replacing an open map, and deleting a draft left
// empty when its window closes. The map inside comes from the mini-map maker; until one is
// installed the frame says that mini maps are not available.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"
#include "BoardViewAlpha.h"

#include <app/AppDelegate.h>
#include <app/GeometryStrings.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>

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
    if (value.typeId() == QMetaType::QString && tool)
        return tool->getNoteFromId(value.toString());
    return nullptr;
}

} // namespace bminimaps

MiniMapMaker::~MiniMapMaker() = default;

namespace {
std::unique_ptr<MiniMapMaker> &installedMiniMapMaker()
{
    static std::unique_ptr<MiniMapMaker> maker;
    return maker;
}
} // namespace

void MiniMapMaker::install(std::unique_ptr<MiniMapMaker> maker)
{
    installedMiniMapMaker() = std::move(maker);
}

MiniMapMaker *MiniMapMaker::installed()
{
    return installedMiniMapMaker().get();
}

QRectF QlUIZizidozevuController::miniMapFrame(const QString &key, bool phone) const
{
    const double W = m_root->width(), H = m_root->height();
    const double side = std::min({phone ? 320.0 : 500.0, W, H});
    QRectF frame((W - side) / 2, (H - side) / 2, side, side);
    const QString stored = boardsettings::defaults()->stringForKey(key);
    if (!stored.isEmpty()) {
        const QRectF remembered = CGRectFromString(stored);
        // Only a frame whose corner leaves room for a small window inside the board.
        if (QRectF(m_root->rect()).contains(QRectF(remembered.topLeft(), QSizeF(150, 150))))
            frame = remembered;
    }
    return frame;
}

QRectF QlUIZizidozevuController::excerptsMapFrame() const
{
    QRectF b(m_root->rect());
    if (b.height() > 320)
        b = QRectF(b.x(), b.bottom() - 320, b.width(), 320);
    const double dx = std::max(b.width() / 6, 30.0);
    b.adjust(dx, 30, -dx, -30);
    const QString stored =
        boardsettings::defaults()->stringForKey(QStringLiteral("quillon_floatmindmapframe_ex"));
    if (!stored.isEmpty()) {
        const QRectF remembered = CGRectFromString(stored);
        if (QRectF(m_root->rect()).contains(QRectF(remembered.topLeft(), QSizeF(150, 150))))
            b = remembered;
    }
    return b;
}

QWidget *QlUIZizidozevuController::makeMiniMapWindow(const QString &name, const QRectF &frame,
                                                     double shadowRadius, double cornerRadius,
                                                     const QString &title)
{
    auto *window = new QWidget(m_root);
    window->setObjectName(name);
    window->setAccessibleName(title.trimmed().isEmpty() ? tr("Mind map") : title.trimmed());
    window->setGeometry(frame.toRect());
    AppDelegate *app = AppDelegate::sharedInstance();
    const QColor background = app ? app->color(QlTheme::Role::MindMap) : QColor(Qt::white);
    window->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
            .arg(name, background.name(), QString::number(int(cornerRadius))));
    window->setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(window);
    QColor shadowColor = app ? app->color(QlTheme::Role::Shadow) : QColor(Qt::black);
    shadowColor.setAlphaF(0.35);
    shadow->setColor(shadowColor);
    shadow->setBlurRadius(shadowRadius * 2);
    shadow->setOffset(0, 0);
    window->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(int(cornerRadius / 2), 6, int(cornerRadius / 2),
                               int(cornerRadius / 2));
    auto *titleLabel = new QLabel(title, window);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    QWidget *content = nullptr;
    if (MiniMapMaker *maker = MiniMapMaker::installed())
        content = maker->makeMiniMap(window);
    if (!content) {
        auto *note = new QLabel(tr("Mini maps are not available in this version."), window);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        content = note;
    }
    layout->addWidget(content, 1);
    window->show();
    return window;
}

bool QlUIZizidozevuController::draftMode() const
{
    return m_draftMap && m_draftMap->isVisible() && m_draftMapIsDraft;
}

void QlUIZizidozevuController::openDraftMindMap(const QVariantMap &info)
{
    auto tool = modelTool();
    QlBookNote *note = bminimaps::noteIn(info, tool);
    DelayedCall::cancel(this, QStringLiteral("delayRefreshFloatMindMap"));
    delete m_draftMap.data();
    m_draftNoteId.clear();
    m_draftMapIsDraft = false;
    if (m_notebookPane->isEditing())
        m_notebookPane->setEditing(false);
    // Focus in the notebook's own map instead of a window.
    if (!info.value(QStringLiteral("nofocus")).toBool()
        && info.value(QStringLiteral("nopop")).toBool() && note) {
        m_topicFocusNoteId = note->noteid();
        postFromBoard(QStringLiteral("UpdateFromFocusChanged"));
        postFromBoard(QStringLiteral("RefreshAfterDBChange"),
                      {{QStringLiteral("topicid"), note->topicid()}});
        return;
    }
    const bool phone = false;
    m_draftMap = makeMiniMapWindow(QStringLiteral("draftMindMap"),
                                   miniMapFrame(QStringLiteral("quillon_floatmindmapframe_draft"),
                                                phone),
                                   3, 20, QString());
    Autoresize::setMask(m_draftMap, Autoresize::Flag::FlexibleWidth
                                        | Autoresize::Flag::FlexibleHeight
                                        | Autoresize::Flag::FlexibleLeftMargin);
    m_draftMapIsDraft = true;
    m_draftNoteId = note ? note->noteid() : QString();
    // On top in exercise or while the card of the draft's owner is open; else under the edit
    // bar.
    const bool onTop = m_studyMode == 3
                       || (note && !note->groupnoteid().isEmpty()
                           && documentPane()->sideNoteEditorNoteId() == note->groupnoteid());
    if (!onTop && organizeEditBar && organizeEditBar->parentWidget() == m_root)
        m_draftMap->stackUnder(organizeEditBar);
    else
        m_draftMap->raise();
    refreshResizeButtonUnderDraft();
    postFromBoard(QStringLiteral("RefreshMindMapColor"));
    if (note)
        focusNoteInMiniMapSoon(note->noteid(), &QlUIZizidozevuController::m_draftMap);
}

// A map window shows its note once its map has loaded (0.2 s on), if both are still there.
void QlUIZizidozevuController::focusNoteInMiniMapSoon(const QString &noteid,
                                                      QPointer<QWidget> QlUIZizidozevuController::*map)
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
            tool->deleteBookNote(draft->noteid());
            tool->setTopicDirty(m_notebookPane->currTopic());
            postFromBoard(QStringLiteral("RefreshAfterDBChange"),
                          {{QStringLiteral("topicid"), m_notebookPane->currTopic()}});
        }
    }
    delete m_draftMap.data();
    m_draftNoteId.clear();
    m_draftMapIsDraft = false;
    refreshResizeButtonUnderDraft();
    m_notebookPane->viewWillLayoutSubviews();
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
    delete m_floatMap.data();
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
    m_floatMap = makeMiniMapWindow(QStringLiteral("floatMindMap"), frame, 10, 8,
                                   QStringLiteral("      %1      ").arg(title));
    m_floatMap->raise();
    if (note)
        focusNoteInMiniMapSoon(note->noteid(), &QlUIZizidozevuController::m_floatMap);
}

void QlUIZizidozevuController::closeFloatMindMap()
{
    delete m_floatMap.data();
}
