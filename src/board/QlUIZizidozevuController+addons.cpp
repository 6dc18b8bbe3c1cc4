// SPDX-License-Identifier: AGPL-3.0-or-later
// Add-on command buttons, the speech toolbar, the side panel, the window's activity record and
// the scroll positions a continued activity carries.
#include "QlUIZizidozevuController.h"
#include "BoardServices.h"
#include "BoardSettings.h"

#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/ui/QlMenuCommands.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechService.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>

#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QImageReader>
#include <QPointer>
#include <QScrollArea>

#include <cmath>

// ---- Services ----

BoardAddon::~BoardAddon() = default;

namespace baddons {

// Keeps the add-on bar in step with what the window's add-ons report, runs the speech and side
// panel commands, and turns the board's state into the window's activity record. A replaceable
// provider supplies the add-ons; refreshAddonCommands matches them with the buttons held in
// m_addonCommandMap, and the two query methods read that map. On the activity side
// updateUserActivityDic gathers the current place into m_userActivityDic and
// updateUserActivityState copies from it, so the first has to run before the second for fresh
// values. restoreFromBackupInfo and setScrollPosOfTopic go the other way and apply carried values
// to the board and to the stored interface status.
BoardAddons::Provider &provider()
{
    // Built on the first call, so a provider can be set even while other statics are still being
    // constructed. The caller gets a reference, which is how setProvider replaces the stored value
    // in place.
    static BoardAddons::Provider p;
    return p;
}

// Add-on pictures are small: larger files or pictures are not decoded.
constexpr qint64 kMaxImageBytes = 1 << 20;
// Pixels per side, inclusive: 512 by 512 passes and 513 by 10 does not. The byte limit above is
// inclusive too, at 1,048,576 bytes.
constexpr int kMaxImageSide = 512;

} // namespace baddons

// The provider is asked afresh on each call and nothing is cached here, so refreshAddonCommands
// sees add-ons come and go. With no provider set the list is empty, and a refresh then removes the
// buttons made earlier.
QList<BoardAddon *> BoardAddons::extensionsOf(QlWindow *window)
{
    return baddons::provider() ? baddons::provider()(window) : QList<BoardAddon *>();
}

// Replacing the provider does not touch buttons already on a bar; they follow at the next
// refreshAddonCommands.
void BoardAddons::setProvider(Provider provider)
{
    baddons::provider() = std::move(provider);
}

// ---- Add-on command buttons ----

QImage QlUIZizidozevuController::addonImage(const QString &folder, const QString &name)
{
    // Only a file inside the add-on's own folder: the name may not climb out of it, directly
    // or through a link.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing folder stops here.
    // An empty root would otherwise turn the prefix tested below into a bare slash, which an
    // absolute Unix path begins with.
    if (root.isEmpty() || name.isEmpty())
        return {};
    // Resolving has to come before the comparison, because the canonical path has its ".." parts
    // and links already followed. For the folder /x/tool the name "../b.png" becomes /x/b.png,
    // which lacks the prefix /x/tool/ and gives a null image.
    const QString path = QFileInfo(QDir(root).filePath(name)).canonicalFilePath();
    // The slash belongs to the prefix: with /x/tool alone, a file in the sibling folder /x/toolbox
    // would match as well.
    if (path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
        return {};
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > baddons::kMaxImageBytes)
        return {};
    QImageReader reader(path);
    // The dimensions are asked for before read(), so a picture that is too large is turned away
    // without being decoded. A format that cannot tell its size gives an invalid QSize and is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > baddons::kMaxImageSide
        || size.height() > baddons::kMaxImageSide)
        return {};
    QImage image = reader.read();
    // At a ratio of 2 a picture of 80 by 80 pixels draws as 40 by 40, the size of an add-on
    // button.
    if (!image.isNull())
        image.setDevicePixelRatio(2);
    return image;
}

// Each qualifying add-on either keeps its button, with the checked and enabled states updated, or
// gets a new one; entries that did not qualify this time are then dropped. With force set nothing
// is reused. That is also how a picture file changed under the same name gets reloaded, since only
// the name is compared.
void QlUIZizidozevuController::refreshAddonCommands(bool force)
{
    auto *scroll = qobject_cast<QScrollArea *>(m_named.value(QStringLiteral("addonToolBarScrollView")));
    // buildToolBars leaves the scroll area empty; its content widget is made here on first use and
    // belongs to the scroll area from setWidget on.
    if (scroll && !scroll->widget()) {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("addonButtons"));
        scroll->setWidget(content);
    }
    QWidget *holder = scroll ? scroll->widget() : addonToolBar;
    QSet<BoardAddon *> seen;
    int y = 0;
    for (BoardAddon *addon : BoardAddons::extensionsOf(window())) {
        const QVariantMap status = addon->queryAddonCommandStatus();
        const QVariant image = status.value(QStringLiteral("image"));
        const bool imageUsable = image.typeId() == QMetaType::QString
                                 || image.typeId() == QMetaType::QImage;
        // The image may be a file name or a ready QImage. An add-on with an incomplete status is
        // passed over before it joins seen, so a button it had from an earlier refresh is removed
        // by the sweep below.
        if (!imageUsable || !status.contains(QStringLiteral("object"))
            || status.value(QStringLiteral("selector")).typeId() != QMetaType::QString)
            continue;
        seen.insert(addon);
        AddonEntry entry = m_addonCommandMap.value(addon);
        // A reference into the local entry, read by same(); entry.status may therefore be
        // overwritten only after the comparisons are done.
        const QVariantMap &old = entry.status;
        auto same = [&](const char *key) {
            return old.value(QString::fromLatin1(key)) == status.value(QString::fromLatin1(key));
        };
        const bool checked = status.value(QStringLiteral("checked")).toBool();
        const bool disabled = status.value(QStringLiteral("disabled")).toBool();
        // Object and selector are compared along with the image because the click handler holds
        // copies of them: a button kept after they changed would go on sending the old command.
        if (!force && entry.button && same("image") && same("object") && same("selector")) {
            entry.button->setSelected(checked);
            entry.button->setEnabled(!disabled);
        } else {
            // Deleting null does nothing, so an add-on seen for the first time takes this branch
            // as well.
            delete entry.button.data();
            auto *button = new Button(holder);
            button->setObjectName(QStringLiteral("addonButton"));
            QImage picture = image.typeId() == QMetaType::QImage
                                 ? image.value<QImage>()
                                 : addonImage(addon->path(), image.toString());
            // A picture that is missing, refused or unreadable still leaves a usable button, with
            // the stock image.
            if (picture.isNull())
                picture = QImage(QStringLiteral(":/board/images/plugin.svg"));
            button->setImage(picture);
            button->setImage(picture, Button::State::Selected);
            button->setSelected(checked);
            button->setEnabled(!disabled);
            const QString name = QFileInfo(addon->path()).fileName();
            button->setAccessibleName(name.isEmpty() ? tr("Add-on command") : name);
            button->setToolTip(button->accessibleName());
            // Only a command the target registered runs; no method is looked up by name.
            const QVariant object = status.value(QStringLiteral("object"));
            const QVariant selector = status.value(QStringLiteral("selector"));
            // Captures the two values and not the add-on, so a click does not go through the
            // add-on's pointer.
            connect(button, &QAbstractButton::clicked, this, [object, selector] {
                QlMenuCommands::send(object, selector, QVariant());
            });
            button->show();
            // The bar is dragged by its buttons, which it is made of.
            watchHandleButton(button);
            entry.button = button;
        }
        entry.status = status;
        // Only qualifying add-ons advance y, so the column has no gaps: the third button sits at
        // 80 and three buttons end at 120.
        entry.button->setGeometry(0, y, 40, 40);
        y += 40;
        m_addonCommandMap.insert(addon, entry);
    }
    for (auto it = m_addonCommandMap.begin(); it != m_addonCommandMap.end();) {
        // The key is only compared here, never followed, so an entry can be dropped even if its
        // add-on no longer exists. The button goes first, while the entry still names it.
        if (!seen.contains(it.key())) {
            delete it->button.data();
            it = m_addonCommandMap.erase(it);
        } else {
            ++it;
        }
    }
    // The content widget is sized by hand to the column's height, which is what the scroll area
    // scrolls over; with no buttons it stays 40 high. The bar itself is left to
    // layoutAddonToolbar.
    if (holder && holder != addonToolBar)
        holder->resize(40, std::max(y, 40));
    layoutAddonToolbar();
}

// Counts the entries that have a button at the moment, not the entries themselves.
int QlUIZizidozevuController::addonButtonCount() const
{
    int n = 0;
    for (const AddonEntry &entry : m_addonCommandMap)
        n += entry.button ? 1 : 0;
    return n;
}

// Walks the provider's list rather than the map, so the buttons come back in the order in which
// refreshAddonCommands stacks them. An add-on without an entry yields an empty one and is skipped.
QList<Button *> QlUIZizidozevuController::addonButtons() const
{
    QList<Button *> buttons;
    for (BoardAddon *addon : BoardAddons::extensionsOf(window())) {
        const AddonEntry entry = m_addonCommandMap.value(addon);
        if (entry.button)
            buttons << entry.button;
    }
    return buttons;
}

// ---- Speech toolbar ----

void QlUIZizidozevuController::refreshPlayButton()
{
    if (!playBtn)
        return;
    // The picture shows what the next press does: "playcard" while speech is paused, "pause"
    // otherwise. The property set below keeps that name readable from the button.
    applyButtonImage(playBtn, SpeechService::shared().paused() ? "playcard" : "pause", 0);
    playBtn->setProperty("speechImage", SpeechService::shared().paused()
                                            ? QStringLiteral("playcard")
                                            : QStringLiteral("pause"));
}

// Takes the command strings that buildToolBars gives the four speech buttons; a string that
// matches none of them is ignored.
void QlUIZizidozevuController::speechCommand(const QString &command)
{
    SpeechService &speech = SpeechService::shared();
    if (command == QLatin1String("stopSpeech:")) {
        speech.stopSpeech();
    } else if (command == QLatin1String("playSpeech:")) {
        if (speech.paused())
            speech.continueSpeech();
        else
            speech.pauseSpeech();
        // Runs after the toggle because it asks the service for its state again.
        refreshPlayButton();
    } else if (command == QLatin1String("prevSpeech:")) {
        speech.prevSpeech();
    } else if (command == QLatin1String("nextSpeech:")) {
        speech.nextSpeech();
    }
}

// ---- Side panel ----

void QlUIZizidozevuController::popupGuidance()
{
    // backView doubles as the open flag: hidden means the panel is away, so a second call while it
    // is out does nothing.
    if (!backView || !backView->isHidden())
        return;
    // The panel is made at the first opening and kept for later ones. Without a maker the empty
    // topPanel still slides in.
    if (!bookBoardView && BookBoardPanel::maker())
        bookBoardView = BookBoardPanel::maker()(this, topPanel);
    if (bookBoardView) {
        QWidget *content = bookBoardView->panelView();
        content->setGeometry(QRect(QPoint(), topPanel->size()));
        Autoresize::setMask(content, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleHeight);
        content->show();
        auto tool = QlModelTool::globalInstance();
        QlTopic *topic = tool ? tool->getTopicFromId(currTopic()) : nullptr;
        // Loaded at each opening, since dismissGuidance clears the data. A topic that cannot be
        // found gives an empty document id.
        bookBoardView->loadData(topic ? topic->localbookmd5() : QString());
        // The panel takes the keys while it is out: its rows, and Escape to put it away (a text
        // field behind it kept Escape for itself).
        m_focusBeforeGuidance.remember(topPanel);
        // Has to follow remember(); afterwards the focus is already inside the panel and the
        // earlier holder could no longer be read.
        content->setFocus(Qt::PopupFocusReason);
    }
    backView->show();
    // topPanel is raised after backView, so the panel lies above the cover and the cover above the
    // rest of the board.
    backView->raise();
    topPanel->raise();
    QRect to = topPanel->geometry();
    // Only the left edge changes. A panel 300 wide comes from -300, where dismissGuidance sends
    // it, to 0.
    to.moveLeft(0);
    auto *shadow = new QGraphicsDropShadowEffect(topPanel);
    shadow->setOffset(15, 0);
    shadow->setBlurRadius(60);
    shadow->setColor(QColor(0, 0, 0, 102));
    topPanel->setGraphicsEffect(shadow);
    ViewAnimation::animateGeometry(topPanel, to, 250);
}

void QlUIZizidozevuController::dismissGuidance()
{
    if (!backView || backView->isHidden())
        return;
    // Hidden at once and not after the slide, so popupGuidance can open the panel again while it
    // is still moving off.
    backView->hide();
    if (bookBoardView)
        bookBoardView->clearData();
    // The panel slides off but stays a widget: the keys go back to what had them.
    m_focusBeforeGuidance.handBack(topPanel);
    QRect to = topPanel->geometry();
    to.moveLeft(-to.width());
    // Removing the effect also deletes it, which is why popupGuidance makes a new shadow each
    // time.
    topPanel->setGraphicsEffect(nullptr);
    ViewAnimation::animateGeometry(topPanel, to, 250);
}

// ---- Activities and scroll positions ----

void QlUIZizidozevuController::updateUserActivityDic()
{
    BoardDocumentPane *pane = documentPane();
    QVariantMap record;
    // Leaves out unset values and empty strings, so a key in the record means there was something
    // to say. A number 0 is kept, so page 0 is recorded.
    auto put = [&record](const char *key, const QVariant &value) {
        if (value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            record.insert(QString::fromLatin1(key), value);
    };
    put("topicid", pane->frontTopicId());
    // The document pane's own document comes first; the notebook pane's is the fallback when the
    // document pane names none.
    QString bookmd5 = pane->currentBookMd5();
    if (bookmd5.isEmpty())
        bookmd5 = m_notebookPane->currBook();
    put("bookmd5", bookmd5);
    const QVariantMap place = pane->currentLocation();
    put("currpage", place.value(QStringLiteral("page")));
    put("currpagepercent", place.value(QStringLiteral("percent")));
    put("currpagemark", place.value(QStringLiteral("mark")));
    put("editingnoteid", pane->sideNoteEditorNoteId());
    put("donatenoteid", m_donateNoteId);
    // The record is replaced whole, so keys of an earlier place do not linger in it.
    m_userActivityDic = record;
}

void QlUIZizidozevuController::updateUserActivityState(QlUserActivity &activity)
{
    // "displaymode" is written on each pass below, so its absence marks an activity not filled
    // before. The topic, title and document list are added only then.
    const bool firstFill = !activity.userInfo.contains(QStringLiteral("displaymode"));
    QVariantMap d;
    for (const char *key : {"currpage", "currpagepercent", "donatenoteid", "editingnoteid"}) {
        const QString k = QString::fromLatin1(key);
        if (m_userActivityDic.contains(k))
            d.insert(k, m_userActivityDic.value(k));
    }
    // Always written: the words of a place read before would otherwise stay with a later one.
    d.insert(QStringLiteral("currpagemark"),
             m_userActivityDic.value(QStringLiteral("currpagemark")).toString());
    d.insert(QStringLiteral("displaymode"), m_displayMode);
    d.insert(QStringLiteral("backBookSplitMode"), m_backBookSplitMode);
    d.insert(QStringLiteral("backBookSplitModeExercise"), m_backBookSplitModeExercise);
    d.insert(QStringLiteral("backHighlightMode"), m_backHighlightMode);
    d.insert(QStringLiteral("draggingCopyMode"), m_draggingCopy);
    d.insert(QStringLiteral("dragAndDropMode"), m_dragAndDropMode);
    // Study mode 3 becomes 2, mode 2 becomes 1 and the rest become 0.
    d.insert(QStringLiteral("contextindex"), m_studyMode == 3 ? 2 : m_studyMode == 2 ? 1 : 0);
    if (firstFill) {
        for (const char *key : {"topicid", "bookmd5"}) {
            const QString k = QString::fromLatin1(key);
            if (m_userActivityDic.contains(k))
                d.insert(k, m_userActivityDic.value(k));
        }
        auto tool = modelTool();
        // Falls back to the topic the activity already carries when the record has none.
        const QString topicid = d.value(QStringLiteral("topicid"),
                                        activity.userInfo.value(QStringLiteral("topicid")))
                                    .toString();
        QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
        if (topic) {
            if (!topic->forumid().isEmpty())
                d.insert(QStringLiteral("sharetopic"), true);
            QStringList books;
            QStringList candidates;
            if (!topic->localbookmd5().isEmpty())
                candidates << topic->localbookmd5();
            candidates << topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
            // Keeps only documents the store has, with the topic's local document ahead of those
            // in its list.
            for (const QString &md5 : std::as_const(candidates)) {
                if (tool->hasBook(md5))
                    books << md5;
            }
            d.insert(QStringLiteral("booklist"), books);
            activity.title = topic->title();
        }
    }
    // Merged key by key: a key that d lacks keeps the value it had in the activity.
    for (auto it = d.cbegin(); it != d.cend(); ++it)
        activity.userInfo.insert(it.key(), it.value());
}

// Reads back modes that updateUserActivityState wrote. A missing key leaves the current mode alone
// instead of resetting it to 0.
void QlUIZizidozevuController::restoreFromBackupInfo(const QVariantMap &info)
{
    if (info.contains(QStringLiteral("backBookSplitMode")))
        m_backBookSplitMode = info.value(QStringLiteral("backBookSplitMode")).toLongLong();
    if (info.contains(QStringLiteral("backBookSplitModeExercise")))
        m_backBookSplitModeExercise =
            info.value(QStringLiteral("backBookSplitModeExercise")).toLongLong();
    if (info.contains(QStringLiteral("backHighlightMode")))
        m_backHighlightMode = info.value(QStringLiteral("backHighlightMode")).toLongLong();
    if (info.contains(QStringLiteral("draggingCopyMode")))
        m_draggingCopy = info.value(QStringLiteral("draggingCopyMode")).toLongLong();
    if (info.contains(QStringLiteral("dragAndDropMode")))
        setDragAndDropMode(info.value(QStringLiteral("dragAndDropMode")).toBool(), false);
}

void QlUIZizidozevuController::setScrollPosOfTopic(const QString &topicid,
                                                   const QVariantMap &record)
{
    auto tool = modelTool();
    if (!tool || topicid.isEmpty())
        return;
    // The whole status is read, changed for this one topic and written back, so positions of other
    // topics and unrelated settings survive.
    QVariantMap status = tool->interfaceStatus();
    QVariantMap outline = status.value(QStringLiteral("DigestViewScrollPos")).toMap();
    QVariantMap maps = status.value(QStringLiteral("MindMapScrollPosEx")).toMap();
    const QVariantMap size = record.value(QStringLiteral("size")).toMap();
    const double w = size.value(QStringLiteral("width")).toDouble();
    const double h = size.value(QStringLiteral("height")).toDouble();
    QVariantMap map = record.value(QStringLiteral("mindMapScrollPos")).toMap();
    if (w > 0 && h > 0) {
        // The zoom keeps the map's share of the visible area on a board of another size.
        const double scale = map.value(QStringLiteral("scale")).toDouble();
        const double W = m_root ? m_root->width() : 0, H = m_root ? m_root->height() : 0;
        // The factor is the square root of the ratio of areas. Recorded on 1000 by 800 and opened
        // on 2000 by 1600, the ratio is 4 and the factor 2, so a scale of 0.5 becomes 1. Without a
        // recorded size the scale is kept as it came.
        map.insert(QStringLiteral("scale"), float(scale * std::sqrt((W * H) / (w * h))));
    }
    if (record.contains(QStringLiteral("digestViewScrollPos")))
        outline.insert(topicid, record.value(QStringLiteral("digestViewScrollPos")));
    // Tested on the record, not on map: map may have gained a scale above even when no position
    // was sent, and must not replace the stored one then.
    if (record.contains(QStringLiteral("mindMapScrollPos")))
        maps.insert(topicid, map);
    status.insert(QStringLiteral("DigestViewScrollPos"), outline);
    status.insert(QStringLiteral("MindMapScrollPosEx"), maps);
    tool->setInterfaceStatus(status);
}

void QlUIZizidozevuController::loadScrollPos()
{
    m_notebookPane->loadScrollPos();
}

void QlUIZizidozevuController::donateNoteShortcut(const QVariantMap &info)
{
    // Set before the note is looked up, so the id enters the next activity record even if no note
    // is found. Info without a "noteid" clears it.
    m_donateNoteId = info.value(QStringLiteral("noteid")).toString();
    auto tool = modelTool();
    QlBookNote *note = tool && !m_donateNoteId.isEmpty() ? tool->getNoteFromId(m_donateNoteId)
                                                         : nullptr;
    if (!note)
        return;
    const QString text = note->allNoteText();
    if (text.isEmpty())
        return;
    const QString first = text.section(QLatin1Char('\n'), 0, 0);
    const QString title = (note->flashcard() ? tr("Open Card: %1") : tr("Open Note: %1")).arg(first);
    postFromBoard(QStringLiteral("SetShortcutUserActivity"),
                  {{QStringLiteral("type"), QStringLiteral("Ambrel.Tamsel.OpenNote")},
                   {QStringLiteral("title"), title},
                   {QStringLiteral("userInfo"),
                    QVariantMap{{QStringLiteral("noteid"), m_donateNoteId},
                                {QStringLiteral("studymode"), m_studyMode},
                                {QStringLiteral("displaymode"), m_displayMode},
                                {QStringLiteral("openfrom"),
                                 info.value(QStringLiteral("openfrom")).toLongLong()}}},
                   {QStringLiteral("requiredUserInfoKeys"),
                    QStringList{QStringLiteral("noteid"), QStringLiteral("studymode"),
                                QStringLiteral("displaymode"), QStringLiteral("openfrom")}}});
}

void QlUIZizidozevuController::setNotebookViewUserActivity()
{
    // Bursts of changes make the window's activity current once, 0.2 s after the last.
    DelayedCall::perform(this, QStringLiteral("delayUpdateNotebookViewUserActivity"), 200, [this] {
        // Looked up when the delay ends, not when the call was made, because the window or its
        // activity may have changed meanwhile.
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *w = window();
        if (!app || !w)
            return;
        if (app->userActivityForWindow(w).type != QlUserActivity::notebookViewType())
            return;
        // Current again and marked for saving: the save call follows.
        ++m_activityRefreshes;
        userActivityWillSave();
    });
}

void QlUIZizidozevuController::userActivityWillSave()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *w = window();
    if (!app || !w)
        return;
    // This is a copy, so the filled activity has to be handed back below. The notification goes
    // out for other activity types too, but not without an app or window.
    QlUserActivity activity = app->userActivityForWindow(w);
    if (activity.type == QlUserActivity::notebookViewType()) {
        updateUserActivityState(activity);
        app->setUserActivityForWindow(activity, w);
    }
    postFromBoard(QStringLiteral("UserActivityWillSave"));
}

void QlUIZizidozevuController::setShortcutUserActivity(const QVariantMap &request)
{
    const QString title = request.value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        return;
    // Kept as the last shortcut; this build offers shortcuts to no system search, so the
    // window's own activity stays the one its scene file keeps.
    m_shortcutActivity = {{QStringLiteral("type"), request.value(QStringLiteral("type"))},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("userInfo"), request.value(QStringLiteral("userInfo"))},
                          {QStringLiteral("requiredUserInfoKeys"),
                           request.value(QStringLiteral("requiredUserInfoKeys"))}};
    // The order matters: the record is brought up to date before the activity is refreshed from
    // it. While no topic is open or one is loading, just the shortcut is kept.
    if (!currTopic().isEmpty() && !m_loading) {
        postFromBoard(QStringLiteral("UpdateUserActivityDic"));
        postFromBoard(QStringLiteral("SetNotebookViewUserActivity"));
    }
}

bool QlUIZizidozevuController::continuationStreamRequested()
{
    // A continuation stream would start the local web server and send this machine's address
    // to a peer nobody checked: the request goes to the local-network sharing, which must ask
    // the user; until it exists nothing starts and nothing is sent.
    BoardStudyCommands &commands = studyCommands();
    // True means the command was handed over, not that sharing has begun.
    if (!commands.canPerform(QStringLiteral("shareOnLocalNetwork:")))
        return false;
    commands.perform(QStringLiteral("shareOnLocalNetwork:"), this);
    return true;
}
