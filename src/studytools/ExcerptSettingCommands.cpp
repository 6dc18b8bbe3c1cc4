// SPDX-License-Identifier: AGPL-3.0-or-later
// The excerpt settings panel under a navigation bar, anchored at the add-to-map button or as a
// sheet, and the one-time guide pointing at that button.
#include "ExcerptSettings.h"
#include "MenuHooks.h"
#include "StudyCommands.h"
#include "StudyTimers.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <widgets/BubbleTooltipView.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

namespace excerptsettingcmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;

// Shows the excerpt settings and, once, a bubble pointing at the button that opens them. Opening
// takes a snapshot of the board, lets excerptsettings::build decide the rows, and turns rows and
// sections into the dictionaries the menu controller takes. A chosen row comes back through a
// command registered with QlMenuCommands, which does nothing once its target is gone. A widget as
// sender gives an anchored popover handed to the board; any other sender gives a sheet remembered
// in SheetState. The guide is delayed and checks its conditions again when it fires.
QString text(const QString &key)
{
    return QCoreApplication::translate("StudyCommands", key.toUtf8());
}

// Null while there is no app delegate, so callers test the result before use.
UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// The sheet the panel shows in when it opens without an anchor.
struct SheetState
{
    // Clears itself when the popover is destroyed, so the next opening does not reach for a dead
    // sheet.
    QPointer<QlUIPopoverController> sheet;
};

// The snapshot is not updated afterwards: a panel on screen shows a later change only when it is
// built again.
excerptsettings::PanelState stateOf(B &b)
{
    excerptsettings::PanelState s;
    const UserDefaults *d = defaults();
    BoardDocumentPane *pane = b.documentPane();
    s.studyMode = b.studyMode();
    s.displayMode = b.displayMode();
    s.addToMapMode = b.addToMapMode();
    s.emphasisMode = b.emphasisMode();
    s.emphasisAsCloze = b.emphasisAsClozeOnBook();
    s.autoOCRMode = b.autoOCRMode();
    const QString focus = b.topicFocusNoteId();
    // The focus id also carries searches: an id such as "SEARCH:word" is not a note and must not
    // lock the insert choice.
    s.focusNote = !focus.isEmpty() && !focus.startsWith(QLatin1String("SEARCH:"));
    s.highlightMode = pane->highlightMode();
    s.pdf = pane->hasPdf();
    s.hasDocument = pane->documentKind() != BoardDocumentPane::DocumentKind::None;
    s.editable = pane->noteEditable();
    s.insertAfterFocus = d && d->boolForKey(QStringLiteral("quillon_insertafterfocus"));
    s.disableAutoToc = d && d->boolForKey(QStringLiteral("quillon_disableautotoc"));
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    // The local shared_ptr keeps the tool alive while the topic pointers obtained from it are
    // used.
    QlTopic *topic = tool && !b.currTopic().isEmpty() ? tool->getTopicFromId(b.currTopic()) : nullptr;
    if (topic) {
        const QString deckId = topic->options().value(QStringLiteral("reviewTopic")).toString();
        // A stored deck id alone does not count as bound. If its topic is not found, the switch
        // shows off and no title is added.
        if (QlTopic *deck = deckId.isEmpty() ? nullptr : tool->getTopicFromId(deckId)) {
            s.deckBound = true;
            s.deckTitle = deck->title();
        }
    }
    const QString document = pane->currentBookMd5();
    // The pane's front topic wins over the board's current one when both are set. Without a PDF or
    // an open document the tool is not asked.
    s.documentHasNotes = tool && s.pdf && !document.isEmpty()
                         && tool->hasNotesBookmd5(pane->frontTopicId().isEmpty() ? b.currTopic()
                                                                                 : pane->frontTopicId(),
                                                  document);
    return s;
}

// Builds one dictionary per row and registers the command behind it. The "object" entry must name
// the same object the command was registered on: the notebook pane for "notebook" rows, the board
// for the others.
QVariantList rowDictionaries(B &b, const excerptsettings::Panel &panel)
{
    QVariantList table;
    QPointer<B> board(&b);
    for (const boardmenus::Row &r : panel.menu.rows) {
        const QString selector = r.selector;
        // The suffix is added after translation because it holds user data, the deck's title:
        // "Auto Review" becomes "Auto Review: Biology", with only the first part looked up.
        QString title = text(r.title) + r.extra.value(QStringLiteral("titleSuffix")).toString();
        QVariantMap d{{QStringLiteral("title"), title}, {QStringLiteral("selector"), selector}};
        if (r.target == QLatin1String("notebook")) {
            NoteSearchViewController *pane = b.fSearchViewController();
            QPointer<NoteSearchViewController> target(pane);
            QlMenuCommands::registerCommand(pane, selector, [target](const QVariant &) {
                if (target)
                    target->viewHidden();
            });
            d.insert(QStringLiteral("object"), QlMenuCommands::object(pane));
        } else if (selector == QLatin1String("insertAfterFocus:")) {
            // The argument here is the chosen segment's index, 0 to 2 in the order of
            // insertChoices, and it is passed on as "position".
            QlMenuCommands::registerCommand(&b, selector, [board](const QVariant &index) {
                if (auto *c = board ? dynamic_cast<StudyCommands *>(&board->studyCommands()) : nullptr)
                    c->performWithInfo(QStringLiteral("insertAfterFocus:"),
                                       {{QStringLiteral("position"), index.toInt()}});
            });
            d.insert(QStringLiteral("object"), QlMenuCommands::object(&b));
            QVariantList segments;
            for (const QString &choice : panel.insertChoices)
                segments << QVariantMap{{QStringLiteral("title"), text(choice)}};
            d.insert(QStringLiteral("segments"), segments);
            d.insert(QStringLiteral("segmentIndex"), panel.insertIndex);
        } else {
            // The selector is captured by value, since the command runs after this loop has ended.
            // The argument is handed on as the sender, or null if it holds no QObject.
            QlMenuCommands::registerCommand(&b, selector, [board, selector](const QVariant &arg) {
                if (board)
                    board->runCommandIfAvailable(selector, arg.value<QObject *>());
            });
            d.insert(QStringLiteral("object"), QlMenuCommands::object(&b));
        }
        if (const QImage image = menuhooks::menuImage(r.image); !image.isNull())
            d.insert(QStringLiteral("image"), image);
        // A setting whose command this version lacks is shown greyed.
        const bool missing = r.target != QLatin1String("notebook") && !b.studyCommandAvailable(selector);
        // Rows aimed at the notebook pane are exempt from the availability test, because their
        // command was registered above and does not go through the board's command table.
        if (r.disabled || missing)
            d.insert(QStringLiteral("disabled"), true);
        if (r.isSwitch) {
            d.insert(QStringLiteral("switch"), true);
            d.insert(QStringLiteral("checked"), r.checked);
        }
        if (r.height > 0)
            d.insert(QStringLiteral("height"), r.height);
        table << d;
    }
    return table;
}

QVariantList sectionDictionaries(const excerptsettings::Panel &panel)
{
    QVariantList out;
    for (int i = 0; i < panel.menu.sections.size(); ++i) {
        const boardmenus::Section &s = panel.menu.sections[i];
        QVariantMap d{{QStringLiteral("title"), s.title.isEmpty() ? QString() : text(s.title)},
                      {QStringLiteral("offset"), s.offset},
                      {QStringLiteral("count"), s.count}};
        // Comments run parallel to the sections by index; value() gives an empty string past the
        // end, so a short list is allowed.
        if (!panel.comments.value(i).isEmpty())
            d.insert(QStringLiteral("comment"), text(panel.comments.value(i)));
        out << d;
    }
    return out;
}

NavigationController *styled(QlUIMenuController *menu)
{
    auto *nav = new NavigationController(menu);
    // Starts the ownership chain: the navigation controller owns the menu, and the caller then
    // gives the controller to the popover, so deleting the popover deletes all three.
    menu->setParent(nav);
    QPalette p = nav->view()->palette();
    p.setColor(QPalette::Button, AppDelegate::themeColor(QlTheme::Role::BookHeader));
    p.setColor(QPalette::ButtonText, AppDelegate::themeColor(QlTheme::Role::Tint));
    p.setColor(QPalette::WindowText, AppDelegate::themeColor(QlTheme::Role::Text));
    nav->view()->setPalette(p);
    return nav;
}

void excerptSetting(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    BoardDocumentPane *pane = b.documentPane();
    // An edit of a drawn highlight ends first.
    if (pane->highlightMode() >= 4) {
        pane->closeHighlightEdit();
        // Keeps the two low bits, so mode 6 falls back to 2. This has to come before the snapshot,
        // which would otherwise report an edit in progress and grey out the emphasis switch.
        pane->setHighlightMode(pane->highlightMode() & 3);
    }
    // The board's earlier popover goes first on both paths, so the sheet does not open beside it.
    b.setPopover(nullptr);
    const excerptsettings::Panel panel = excerptsettings::build(stateOf(b));
    auto *menu = new QlUIMenuController;
    menu->setTitle(text(QStringLiteral("Excerpt Settings")));
    menu->setRowHeight(44);
    menu->setSecHeight(24);
    menu->setCommandTable(rowDictionaries(b, panel));
    menu->setSections(sectionDictionaries(panel));
    menu->view()->setObjectName(QStringLiteral("excerptSettings"));
    menu->view()->setAccessibleName(text(QStringLiteral("Excerpt Settings")));
    const QSize size(350, int(panel.menu.height));
    // A null sender, or one that is no widget such as a QAction, gives null here and leads to the
    // sheet.
    auto *anchor = qobject_cast<QWidget *>(sender);
    if (!anchor) {
        // A sheet over the window, closed by its own button.
        SheetState &sheet = c.state<SheetState>();
        // One sheet at a time: the previous one is dismissed without animation before its pointer
        // is overwritten below.
        QlUIPopoverController::dismissAndRelease(sheet.sheet, false);
        // The close action is made before the popover it closes, so it shares a pointer that is
        // filled in further down. The inner QPointer turns null if the popover is destroyed by
        // other means.
        auto guard = std::make_shared<QPointer<QlUIPopoverController>>();
        auto *close = new QAction(text(QStringLiteral("Close")), menu);
        close->setObjectName(QStringLiteral("close"));
        QObject::connect(close, &QAction::triggered, menu, [guard] {
            if (*guard)
                QlUIPopoverController::dismissAndRelease(*guard, true);
        });
        menu->navigationItem().leftBarItems = {close};
        NavigationController *nav = styled(menu);
        auto *popover = new QlUIPopoverController(nav, 1, &b);
        nav->setParent(popover);
        *guard = popover;
        nav->setPreferredContentSize(size);
        popover->setPopoverPreferContentSize(size);
        popover->setPreferDialogPresent(true);
        sheet.sheet = popover;
        popover->presentPopoverFromRect(QRect(), b.view(), PopoverArrow::Any, true);
        return;
    }
    NavigationController *nav = styled(menu);
    auto *popover = new QlUIPopoverController(nav, 1, &b);
    nav->setParent(popover);
    // Only the anchored form is registered with the board, which lets other commands find it
    // through popover() and open it again.
    b.setPopover(popover);
    nav->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    popover->presentPopoverFromAnchor(anchor, b.view(), PopoverArrow::Up | PopoverArrow::Down, true);
    // There is one button for PDFs and one for EPUBs; either may be null, and whichever exist are
    // marked while the panel opens.
    for (Button *button : {b.addtomapBtn, b.epubAddtomapBtn})
        if (button)
            button->setSelected(true);
}

// The flag is tested now to avoid a needless timer and again when the timer fires, because the
// guide may have been shown, or the board destroyed, in between.
void showGuide(StudyCommands &c)
{
    B &b = c.board();
    UserDefaults *d = defaults();
    if (!d || d->boolForKey(QStringLiteral("quillon_excerptprompt_shown")))
        return;
    QPointer<B> board(&b);
    StudyTimers::shared().perform(&b, QStringLiteral("excerptSettingGuide"), 1.0, [board] {
        UserDefaults *d = defaults();
        if (!board || !d || d->boolForKey(QStringLiteral("quillon_excerptprompt_shown")))
            return;
        B &b = *board;
        // The guide needs a visible board in study mode 1 or 2 with a display mode of at least 1
        // and no highlight being edited. Returning here leaves the flag unset, so a later call can
        // still show it.
        if (b.isViewHidden() || (b.studyMode() != 1 && b.studyMode() != 2) || b.displayMode() < 1
            || b.documentPane()->highlightMode() > 3)
            return;
        // The pane remembers a single tooltip, so the old one is hidden before the new one takes
        // its place.
        NoteSearchViewController *pane = b.fSearchViewController();
        if (BubbleTooltipView *old = pane ? pane->bookToolTip() : nullptr)
            old->hideAnimated(false);
        QWidget *target = b.documentPane()->hasPdf() ? static_cast<QWidget *>(b.addtomapBtn)
                                                     : static_cast<QWidget *>(b.epubAddtomapBtn);
        auto *tip = new BubbleTooltipView(target, b.view(), text(QStringLiteral("More Powerful Excerpt Features")),
                                          0, 350);
        tip->setObjectName(QStringLiteral("excerptSettingGuide"));
        tip->setAccessibleName(tip->tooltipText());
        tip->setTextColour(AppDelegate::themeColor(QlTheme::Role::HighlightBlend));
        tip->setTooltipBackgroundColour(AppDelegate::themeColor(QlTheme::Role::TintForSelected));
        tip->setButtonTintColor(AppDelegate::themeColor(QlTheme::Role::Tint));
        QFont font = tip->font();
        font.setPointSizeF(18);
        tip->setFont(font);
        tip->showInView(b.view());
        if (pane)
            pane->setBookToolTip(tip);
        // Stored only after the bubble is on screen, so an attempt that gave up does not use up
        // the one showing.
        d->setBoolForKey(true, QStringLiteral("quillon_excerptprompt_shown"));
    });
}

} // namespace excerptsettingcmd

void addExcerptSettingCommands(StudyCommandTable &table)
{
    using namespace excerptsettingcmd;
    table.add(QStringLiteral("excerptSetting:"), [](StudyCommands &c, Call call) { excerptSetting(c, call.sender); });
    table.add(QStringLiteral("showExcerptSettingGuide:"), [](StudyCommands &c, Call) { showGuide(c); });
}
