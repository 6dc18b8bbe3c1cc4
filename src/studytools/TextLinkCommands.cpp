// SPDX-License-Identifier: AGPL-3.0-or-later
// Text links on the board: switching them for the open notebook, the dictionary chooser,
// rebuilding after a change here or in another window, and what a click on a hot word opens.
#include "StudyCommands.h"
#include "StudyTimers.h"
#include "TextLinks.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <board/BoardServices.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QDateTime>

namespace textlinkcmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;

QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

void analytics(const char *event)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QString::fromLatin1(event), {});
}

// Where the last hot-word popover was opened, so the next click opens it there again.
struct HotWordPopoverState
{
    QPointF pos;
    QDateTime shownAt;
};

void toggleTextLinks(StudyCommands &c)
{
    B &b = c.board();
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QlTopic *topic = tool && !b.currTopic().isEmpty() ? tool->getTopicFromId(b.currTopic()) : nullptr;
    if (!topic)
        return;
    const QString topicid = topic->topicid();
    topic->setOptions(textlinks::toggledOptions(topic->options()));
    tool->setTopicDirty(topicid);
    tool->savedb();
    b.refreshTextLinks(topicid);
    c.post(QStringLiteral("WaitHUD"),
           {{QStringLiteral("view"), QVariant::fromValue<QObject *>(b.window())}});
    analytics("TitleLink");
    // After the current event: the other windows rebuild, the panes redraw, the wait ends.
    QPointer<B> board(&b);
    StudyTimers::shared().perform(&b, QStringLiteral("textLinksSwitched"), 0, [board] {
        if (!board)
            return;
        NotificationCenter *center = NotificationCenter::defaultCenter();
        center->postNotificationName(QStringLiteral("SyncTextLinks"), board.data());
        center->postNotificationName(QStringLiteral("RefreshTextLinks"), board.data(),
                                     {{QStringLiteral("topicid"), board->currTopic()}});
        center->postNotificationName(QStringLiteral("StopWaitHUD"), board.data());
    });
}

void manageDictionaries(StudyCommands &c)
{
    B &b = c.board();
    b.dismissPopover();
    c.dismissRootPresented();
    analytics("TitleLinkDictionaries");
    auto *pane = qobject_cast<QlUIDetailViewController *>(b.detailController());
    QlUIDetailViewController::PickerRequest request;
    request.topicid = b.currTopic();
    request.alert = true;
    request.dictionary = true;
    if (!pane || !pane->selectTopic(request))
        c.post(QStringLiteral("ShowHUD"),
               {{QStringLiteral("message"), text("Choosing dictionaries is not available in this version")},
                {QStringLiteral("duration"), 2.0}});
}

void refreshTextLinks(StudyCommands &c)
{
    B &b = c.board();
    b.refreshTextLinks(b.currTopic());
    c.post(QStringLiteral("SyncTextLinks"));
    c.post(QStringLiteral("RefreshTextLinks"), {{QStringLiteral("topicid"), b.currTopic()}});
}

// An address that leaves the application: the user sees it and agrees first.
void askThenOpen(const QUrl &url)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !app->prompts())
        return;
    AlertRequest ask;
    ask.message = text("Open this address with another application?");
    ask.informative = url.toDisplayString();
    ask.buttons = {text("Open"), text("Cancel")};
    if (app->prompts()->runAlert(ask) == 0)
        app->prompts()->openUrl(url);
}

void showHotWordPopover(StudyCommands &c, ViewController *content, const QSize &size,
                        const QPointF &pos)
{
    B &b = c.board();
    QWidget *host = b.view()->parentWidget();
    HotWordPopoverState &state = c.state<HotWordPopoverState>();
    state.pos = pos;
    state.shownAt = QDateTime::currentDateTimeUtc();
    auto *popover = new QlUIPopoverController(content, 2, &b);
    content->setParent(popover);
    popover->setPassthroughViews({b.view()});
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white)),
        9);
    content->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    b.setFloatPopover(popover, content->view());
    popover->presentPopoverFromRect(QRect(int(pos.x()) - 10, int(pos.y()) - 10, 20, 20), host,
                                    PopoverArrow::Up | PopoverArrow::Down, true);
}

void openHotword(StudyCommands &c, const QVariantMap &info)
{
    B &b = c.board();
    QWidget *host = b.view()->parentWidget();
    if (!host)
        return;
    QPointF pos = host->mapFrom(b.view()->window(), info.value(QStringLiteral("pos")).toPointF());
    // A second click while a hot-word view shows opens the new one in the same place.
    if (QWidget *content = b.floatingPopoverContent(); content && content->isVisible())
        pos = c.state<HotWordPopoverState>().pos;
    b.setPopover(nullptr);
    b.setFloatPopover(nullptr, nullptr);
    const textlinks::HotwordClick click = textlinks::hotwordClick(
        info.value(QStringLiteral("string")).toString(), info.value(QStringLiteral("hotWord")).toInt(),
        b.pluralMap());
    switch (click.action) {
    case textlinks::ClickAction::Ignore:
        return;
    case textlinks::ClickAction::AskThenOpen:
        askThenOpen(click.url);
        return;
    case textlinks::ClickAction::AppLink:
        // The text is not the user's command: the shell asks before commands that change data.
        c.post(QStringLiteral("appCallFromUrl"), {{QStringLiteral("url"), click.url.toString()},
                                                  {QStringLiteral("external"), true}});
        return;
    case textlinks::ClickAction::AddonOrPopover:
        for (BoardAddon *addon : BoardAddons::extensionsOf(b.window())) {
            if (ViewController *view = addon->viewControllerForTitleLink(click.word)) {
                showHotWordPopover(c, view, click.popoverSize, pos);
                return;
            }
        }
        break;
    case textlinks::ClickAction::Popover:
        break;
    }
    showHotWordPopover(c, textlinks::makeHotWordView(click.word, click.kind, &b), click.popoverSize,
                       pos);
}

} // namespace textlinkcmd

void addTextLinkCommands(StudyCommandTable &table)
{
    using namespace textlinkcmd;
    // Rows and maps of the board's window mark their hot words from its dictionary.
    table.addAttach([](StudyCommands &c) { textlinks::rememberBoard(&c.board()); });
    table.add(QStringLiteral("toggleTextLinks:"), [](StudyCommands &c, Call) { toggleTextLinks(c); });
    table.add(QStringLiteral("manageDictionaries:"),
              [](StudyCommands &c, Call) { manageDictionaries(c); });
    table.add(QStringLiteral("refreshTextLinks"), [](StudyCommands &c, Call) { refreshTextLinks(c); });
    // The board hands over only other windows' posts: this window has rebuilt already.
    table.add(QStringLiteral("syncTextLinks:"),
              [](StudyCommands &c, Call) { c.board().refreshTextLinks(c.board().currTopic()); });
    table.add(QStringLiteral("openHotword:"),
              [](StudyCommands &c, Call call) { openHotword(c, call.info); });
}
