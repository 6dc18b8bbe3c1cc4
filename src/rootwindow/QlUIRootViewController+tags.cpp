// SPDX-License-Identifier: AGPL-3.0-or-later
// The library's tag, the tags popover, the hashtag refresh.
#include "QlUIRootViewController.h"

#include "TagChooser.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <db/CommentTagOperation.h>
#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/OutsideClickFilter.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/WidgetAnchor.h>

#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

const char *const kTabKeys[] = {"quillon_currenttag_book", "quillon_currenttag_mindmap",
                                "quillon_currenttag_deck"};

QRect anchorOf(const QVariant &sender, QWidget *root)
{
    if (auto *view = qobject_cast<QWidget *>(sender.value<QObject *>()))
        return anchorRectIn(view, root);
    if (sender.canConvert<QRectF>() && sender.typeId() != QMetaType::QString)
        return sender.toRectF().toRect();
    return {};
}

// The space between a popover's content and its edge.
constexpr int kPopoverMargin = 1;

// What a popover's frame takes of its height, around its content.
int popoverChrome(const QWidget *root)
{
    return 2 * (kPopoverMargin + root->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

} // namespace

void QlUIRootViewController::setCurrentTag(const QString &tag)
{
    m_currentTag = tag;
    refreshTagButton();
}

void QlUIRootViewController::refreshTagButton()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookTag *tag = tool && !m_currentTag.isEmpty() ? tool->getBookTag(m_currentTag) : nullptr;
    const QString name = tag ? tag->cleanTagName() : QString();
    m_tagButtonTitle = name.isEmpty() ? tr("View All") : name;
    if (m_home)
        m_home->refreshTagButton(m_tagButtonTitle);
}

void QlUIRootViewController::onSwitchTag(const Notification &n)
{
    if (!ownWindow(n))
        return;
    dismissPopover();
    const QVariantMap &info = n.userInfo;
    QString value;
    if (info.contains(QStringLiteral("tag")))
        value = info.value(QStringLiteral("tag")).toString();
    else if (info.value(QStringLiteral("folders")).toBool())
        value = QStringLiteral("$$$Folders");
    else if (info.value(QStringLiteral("uncategorized")).toBool())
        value = QStringLiteral("Uncategorized");
    setCurrentTag(value);
    const int index = m_home ? m_home->currentHomeIndex() : 0;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (index >= 1 && index <= 3 && app && app->defaults())
        app->defaults()->setStringForKey(m_currentTag.isEmpty() ? QString(QLatin1String(""))
                                                                : m_currentTag,
                                         QLatin1String(kTabKeys[index - 1]));
    if (!boardShowing()) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WaitHUD"), this, {{QStringLiteral("view"),
                                               QVariant::fromValue<QObject *>(view())}});
        if (m_home)
            m_home->refreshHome(true);
        if (m_tags)
            m_tags->refreshSelection();
    }
    // With a notebook open, the notebooks pane re-sorts by itself when it exists.
}

void QlUIRootViewController::shelfUpdateTags()
{
    // Only the library's own tag popover: a popover filing items under tags keeps its list.
    if (!m_popover || !m_tags || m_tags->view()->parentWidget() != m_popover || m_tags->tagsSelecting())
        return;
    m_tags->loadTags();
    m_tags->refreshSelection();
}

QString QlUIRootViewController::shelfReaderTopic() const
{
    QlDocumentPane *pane = madeDocumentPane();
    const QString md5 = pane ? pane->currentDocumentMd5() : QString();
    std::shared_ptr<QlModelTool> tool = md5.isEmpty() ? nullptr : QlModelTool::globalInstance();
    QlBook *book = tool && tool->managedObjectContext() ? tool->getBookFromMd5(md5) : nullptr;
    return book ? book->currenttopicid() : QString();
}

void QlUIRootViewController::tagsShelf(QWidget *sender)
{
    const QRect anchor = anchorRectIn(sender, view());
    dismissPopover();
    m_tags->setTagsSelecting(false);
    m_tags->loadTags();
    m_tags->refreshSelection();
    showPopover(m_tags->view(), anchor, QSize(400, 500), tr("Tags"));
}

void QlUIRootViewController::onShelfEditTags(const Notification &n)
{
    if (!ownWindow(n))
        return;
    const QVariantMap &info = n.userInfo;
    const QRect anchor = anchorOf(info.value(QStringLiteral("sender")), view());
    dismissPopover();
    m_tags->setTagsSelecting(true);
    QVariantList items;
    if (info.contains(QStringLiteral("book")))
        items << info.value(QStringLiteral("book"));
    if (info.contains(QStringLiteral("items"))) {
        items.clear();
        for (const QVariant &item : info.value(QStringLiteral("items")).toList()) {
            const QString kind = item.toMap().value(QStringLiteral("kind")).toString();
            if (kind == QLatin1String("book") || kind == QLatin1String("topic"))
                items << item;
        }
    }
    m_tags->setSelectedBooks(items);
    m_tags->loadTags();
    m_tags->refreshSelection();
    const qsizetype rows = m_tags->infoLst().size();
    if (rows == 0) {
        // Nothing to file under yet: once told, the user is taken to the tags list, where a
        // tag is added, anchored at the library's tags button.
        if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts()) {
            AlertRequest alert;
            alert.message = tr("AddCategoryPrompt");
            alert.buttons = {tr("OKButton")};
            app->prompts()->runAlert(alert);
        }
        tagsShelf(m_home ? m_home->tagsButton() : nullptr);
        m_tags->showTags();
        return;
    }
    // Every row shows, below the pane's title bar and inside the popover's frame, up to three
    // quarters of the window.
    const int wanted = int(44 * rows) + m_tags->barHeight() + popoverChrome(view());
    const int height = std::min(wanted, int(view()->height() * 3 / 4));
    showPopover(m_tags->view(), anchor, QSize(320, height), tr("Tags"));
}

namespace {

// The root's popover frame: Tab goes round its own controls, never on to the library behind.
class RootPopoverFrame final : public QFrame
{
public:
    explicit RootPopoverFrame(QWidget *parent) : QFrame(parent)
    {
        setProperty(kPopoverPanelProperty, true);
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        return moveFocusWithin(this, next) || QFrame::focusNextPrevChild(next);
    }
};

// Below the anchor when it fits, else above it; always inside the bounds.
void placePopover(QWidget *frame, const QRect &bounds, const QRect &anchor, const QSize &size)
{
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.isNull() ? 0 : anchor.bottom() + 4;
    if (y + size.height() > bounds.bottom())
        y = anchor.top() - 4 - size.height();
    x = std::clamp(x, 0, std::max(0, bounds.width() - size.width()));
    y = std::clamp(y, 0, std::max(0, bounds.height() - size.height()));
    frame->setGeometry(x, y, size.width(), size.height());
}

// Places the popover again at the size its content asks for, whenever the content asks.
class FollowContentSize final : public QObject
{
public:
    FollowContentSize(QWidget *frame, QWidget *content, QRect anchor, QSize fallback)
        : QObject(frame), m_frame(frame), m_content(content), m_anchor(anchor), m_fallback(fallback)
    {
        frame->installEventFilter(this);
    }

    QSize size() const
    {
        const QSize asked = m_content ? m_content->sizeHint() : QSize();
        const QMargins margins = m_frame->contentsMargins() + m_frame->layout()->contentsMargins();
        const QSize framed = asked.grownBy(margins);
        const QSize bounds = m_frame->parentWidget() ? m_frame->parentWidget()->size() : framed;
        return asked.isValid() && !asked.isEmpty() ? framed.boundedTo(bounds) : m_fallback;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_frame && event->type() == QEvent::LayoutRequest && m_frame->parentWidget()) {
            const QSize wanted = size();
            if (wanted != m_frame->size())
                placePopover(m_frame, m_frame->parentWidget()->rect(), m_anchor, wanted);
        }
        return false;
    }

private:
    QWidget *m_frame;
    QPointer<QWidget> m_content;
    QRect m_anchor;
    QSize m_fallback;
};

} // namespace

void QlUIRootViewController::showPopover(QWidget *content, const QRect &anchor,
                                         const QSize &size, const QString &accessibleName,
                                         bool followContent)
{
    m_popoverReturnFocus = view()->window()->focusWidget();
    auto *frame = new RootPopoverFrame(view());
    frame->setObjectName(QStringLiteral("rootPopover"));
    frame->setAccessibleName(accessibleName);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, app->color(QlTheme::Role::BookPage));
        frame->setPalette(palette);
    }
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(kPopoverMargin, kPopoverMargin, kPopoverMargin, kPopoverMargin);
    content->setParent(frame);
    layout->addWidget(content);
    content->show();
    QSize shownSize = size;
    if (followContent)
        shownSize = (new FollowContentSize(frame, content, anchor, size))->size();
    placePopover(frame, view()->rect(), anchor, shownSize);
    frame->show();
    frame->raise();
    m_popover = frame;
    // Escape closes it, as it closes the board's popovers; the entry goes with the frame.
    QPointer<QFrame> shown(frame);
    OutsideClickFilter::instance()->addEscapeLayer(frame, [this, shown] {
        if (shown && m_popover == shown)
            dismissPopover();
    });
}

void QlUIRootViewController::dismissPopover()
{
    if (!m_popover)
        return;
    // The tag chooser and the import menu outlive their popover.
    for (QlUIViewController *kept : {static_cast<QlUIViewController *>(m_tags),
                                     m_fileImport.data()}) {
        QWidget *content = kept ? kept->view() : nullptr;
        if (content && content->parentWidget() == m_popover) {
            content->hide();
            content->setParent(nullptr);
        }
    }
    // Gone from the screen now, deleted once the event loop runs again: the popover's content is
    // often what asked for the dismissal (a button's action, or the object of a notification
    // whose other observers still look at it).
    QWidget *closing = m_popover.data();
    m_popover.clear();
    returnFocusFrom(closing, m_popoverReturnFocus);
    closing->hide();
    closing->deleteLater();
}

void QlUIRootViewController::onUpdateHashtags(const Notification &n)
{
    if (!ownWindow(n))
        return;
    m_timers->perform(this, QStringLiteral("delayUpdateHashTag"), 0.5,
                      [this] { delayUpdateHashTag(); });
}

void QlUIRootViewController::delayUpdateHashTag()
{
    if (m_hashtagRunner) {
        m_hashtagRunner();
        return;
    }
    // The operation reads its stored list here and gathers off the main thread.
    auto operation = std::make_shared<HashtagUpdateOperation>();
    auto work = [operation] { operation->main(); };
    if (auto *pane = dynamic_cast<QlDocumentPaneOpening *>(madeDocumentPane()))
        pane->addOperation(work);
    else if (AppDelegate *app = AppDelegate::sharedInstance())
        app->asyncTaskManager()->performBlock(work);
}

void QlUIRootViewController::onUpgradeComments(const Notification &n)
{
    if (!ownWindow(n))
        return;
    // Several requests close together run the rebuild once.
    m_timers->perform(this, QStringLiteral("delayUpgradeComments"), 0.5,
                      [this] { delayUpgradeComments(); });
}

void QlUIRootViewController::delayUpgradeComments()
{
    auto operation = std::make_shared<CommentTagOperation>();
    // The operation is the object of the "UpdateHashtags" it posts to the main thread: it lives
    // until a main-thread call queued after that post.
    auto work = [operation] {
        operation->run();
        AsyncTaskManager::performBlockOnMain([operation] {});
    };
    if (auto *pane = dynamic_cast<QlDocumentPaneOpening *>(madeDocumentPane()))
        pane->addOperation(work);
    else if (AppDelegate *app = AppDelegate::sharedInstance())
        app->asyncTaskManager()->performBlock(work);
}
