// SPDX-License-Identifier: AGPL-3.0-or-later
// Looking the reader's selection or a note up on the web: the text to research, the method
// chosen by the user's settings, the address handed to the in-app browser, and the research
// menu.
#include "Research.h"
#include "ResearchHooks.h"
#include "StudyCommands.h"
#include "StudyTimers.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/QlUIPopoverController.h>

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace researchcmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;

// Kept with the board's commands and fetched through c.state<ResearchState>(), because one
// research spans several commands: a menu opens, a reader delivers its text, a row is chosen, and
// the same text may later be re-run. runMethod reads text, otherText and language, and records the
// method in mode.
struct ResearchState
{
    QString text;
    QString otherText;
    QString language;
    int mode = research::None;
    // The method the browser showed when it last closed: the preferences close it only to
    // place it again (Always Float) and ask for a reload, which shows the same research.
    int closedMode = research::None;
    // Sent as "mode" with "WebDownload". researchOnWeb takes it from its caller and
    // prepareResearch sets it to 2; a re-run leaves it as it was.
    int browserMode = 0;
    // While true, goURL does not load into an open browser but posts "WebDownload".
    bool reload = false;
    // While true, runMethod records no analytics event, so a re-run is not counted as another
    // research.
    bool lockAnalytics = false;
    // Between the research menu opening and a method being chosen: text that arrives is kept,
    // nothing is loaded. A menu closed without a choice ends the wait, or the browser's own
    // method choice and the preferences would re-run nothing until the next research.
    bool awaitingMethod = false;
    // Tells a menu still being built from one that has gone: the pointer below is null in both
    // cases.
    bool menuPresented = false;
    // Becomes null by itself when the popover is destroyed, so a later popover cannot be mistaken
    // for this one.
    QPointer<QlUIPopoverController> menu;
};

bool awaitingMethod(const ResearchState &s, const QlUIZizidozevuController &b)
{
    if (!s.awaitingMethod)
        return false;
    // The reader answers while the menu is being made.
    if (!s.menuPresented)
        return true;
    // The wait lasts only while the research menu is still the board's popover. A null menu ends
    // it even when the board has no popover either.
    return s.menu && b.popover() == s.menu;
}

researchhooks::Environment &environment()
{
    // setEnvironment assigns the whole struct, so a member left unset there falls back to the
    // default source again.
    static researchhooks::Environment env;
    return env;
}

UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

research::Region region()
{
    return environment().region ? environment().region() : research::Region::system();
}

researchhooks::Browser browserOf(B &b)
{
    // With no source set, the default Browser has present false: goURL then posts "WebDownload",
    // and runMethod cannot tell that the translator's page is already shown.
    return environment().browser ? environment().browser(&b) : researchhooks::Browser{};
}

// Takes one of two routes: straight into the open browser, or a "WebDownload" post. Without an
// address the first route leaves the shown page alone, while the second still posts, with empty
// info.
void goURL(StudyCommands &c, const std::optional<QString> &address)
{
    ResearchState &s = c.state<ResearchState>();
    B &b = c.board();
    researchhooks::Browser browser = browserOf(b);
    // The mode tested here is the browser's own, not the requested s.browserMode, which only the
    // post below carries.
    if (!s.reload && browser.present && browser.mode == 2 && browser.load) {
        if (address)
            browser.load(QUrl(*address));
        return;
    }
    QVariantMap info;
    if (address)
        info = {{QStringLiteral("url"), *address}, {QStringLiteral("mode"), s.browserMode}};
    c.post(QStringLiteral("WebDownload"), info);
}

// The commands that start or repeat a research end here. It closes the popover, builds the address
// from the stored text and the settings read at that moment, and passes it to goURL, so a changed
// setting applies to the next run.
void runMethod(StudyCommands &c, research::Mode mode)
{
    B &b = c.board();
    ResearchState &s = c.state<ResearchState>();
    // From here on updateResearchOnWeb loads what it receives instead of only storing it.
    s.awaitingMethod = false;
    b.dismissPopover();
    b.setPopover(nullptr);
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!s.lockAnalytics && app)
        app->analytics().event(research::analyticsEvent(mode), {});
    const research::Settings settings = research::Settings::from(defaults());
    const research::Hosts hosts = research::Hosts::from(defaults());
    const std::optional<QString> address =
        research::address(mode, {s.text, s.otherText, s.language}, settings, region(), hosts);
    // Recorded even when there is no address, so a later update starts from this method.
    s.mode = mode;
    if (mode != research::Translation || settings.translator != 1 || !address) {
        goURL(c, address);
        return;
    }
    // The translator needs its page loaded once before an address with text works.
    const researchhooks::Browser browser = browserOf(b);
    // The last two parts of the host are compared: "fanyi.example.com" gives "example.com", so
    // another page of the same site also counts as loaded and the address goes out at once.
    if (browser.present
        && browser.host.contains(hosts.baiduTranslate.section(QLatin1Char('.'), -2), Qt::CaseInsensitive)) {
        goURL(c, address);
        return;
    }
    // Opens the page without text first; the address with the text follows two seconds later.
    goURL(c, QStringLiteral("https://") + hosts.baiduTranslate + QStringLiteral("/#auto/en/"));
    // The board may be gone when the timer fires, so it is held weakly and its commands are looked
    // up again then. The address is copied, but goURL reads the browser and the reload flag as
    // they are at that time.
    QPointer<B> board(&b);
    StudyTimers::shared().perform(&b, QStringLiteral("researchTranslateLater"), 2.0,
                                  [board, address] {
                                      auto *commands = board ? dynamic_cast<StudyCommands *>(
                                                                   &board->studyCommands())
                                                             : nullptr;
                                      if (commands)
                                          goURL(*commands, address);
                                  });
}

// Replaces all three fields together. A key missing from info becomes an empty string, so nothing
// of the previous research is mixed with the new text.
void takeText(ResearchState &s, const QVariantMap &info)
{
    s.text = research::preparedText(info.value(QStringLiteral("text")).toString());
    s.otherText = info.value(QStringLiteral("otherText")).toString();
    s.language = info.value(QStringLiteral("lan")).toString();
}

void researchOnWeb(StudyCommands &c, const QVariantMap &info)
{
    ResearchState &s = c.state<ResearchState>();
    s.browserMode = info.value(QStringLiteral("browserMode")).toInt();
    takeText(s, info);
    const UserDefaults *d = defaults();
    // Without user defaults the stored mode counts as 0, and startMethod picks the method for it.
    runMethod(c, research::startMethod(d ? int(d->integerForKey(QStringLiteral("quillon_researchmode"))) : 0));
}

// Repeats the current research for a new selection, a method switch or a reload. The checks run in
// order: a locked browser refuses everything, an open research menu lets the text be stored but
// not loaded, and otherwise the method runs again.
void updateResearchOnWeb(StudyCommands &c, const QVariantMap &info)
{
    ResearchState &s = c.state<ResearchState>();
    const researchhooks::Browser browser = browserOf(c.board());
    // Returns before takeText, so the stored text keeps matching the page on screen.
    if (browser.present && browser.onScreen && browser.locked)
        return;
    // A method switch keeps the stored text: a mode written by setResearchMode is then run on the
    // same words.
    if (!info.value(QStringLiteral("switchMode")).toBool())
        takeText(s, info);
    // The research menu is open: its choice decides what loads.
    if (awaitingMethod(s, c.board()))
        return;
    // The flag can still be set here after a menu was closed without a choice, since
    // awaitingMethod only tests it.
    s.awaitingMethod = false;
    const bool reload = info.value(QStringLiteral("reload")).toBool();
    if (reload)
        s.reload = true;
    s.lockAnalytics = true;
    // Closing the browser in mode 2 leaves mode 0 and closedMode 2. A reload then runs 2 again,
    // while an ordinary update passes 0 to rerunMethod.
    const int mode = reload && s.mode == research::None ? s.closedMode : s.mode;
    runMethod(c, research::rerunMethod(mode));
    if (reload)
        s.reload = false;
    s.lockAnalytics = false;
}

QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

// The text starts as "Flashcards"; the current reader answers "UpdateResearch" with its
// selection, which replaces it. Nothing loads until a method is chosen.
void prepareResearch(StudyCommands &c)
{
    ResearchState &s = c.state<ResearchState>();
    s.text = QStringLiteral("Flashcards");
    s.otherText.clear();
    s.language = QStringLiteral("en");
    s.mode = research::None;
    // Must be set before the post below: an answer may arrive during it, and updateResearchOnWeb
    // would otherwise load a page at once.
    s.awaitingMethod = true;
    s.menuPresented = false;
    s.menu = nullptr;
    c.post(QStringLiteral("UpdateResearch"));
    s.browserMode = 2;
}

// Each row runs a command that addResearchCommands registers, and so ends in runMethod with
// whatever text has arrived by then.
void researchMenu(StudyCommands &c)
{
    B &b = c.board();
    prepareResearch(c);
    b.dismissPopover();
    const QString language = region().preferredLanguage;
    struct Row
    {
        const char *title;
        const char *selector;
    };
    // The selectors must match names in addResearchCommands.
    QList<Row> rows{{"Translate", "researchOnTranslate"}, {"Wiki", "researchOnWiki"},
                    {"Google", "researchOnGoogle"},      {"Image", "researchOnImage"},
                    {"Bing", "researchOnBing"}};
    // "zh" and "zh-Hans-CN" both get the researchOnZhihu row and "en" gets Quora, so the menu has
    // six rows either way.
    if (language.startsWith(QLatin1String("zh")))
        rows.append(Row{"\xe7\x9f\xa5\xe4\xb9\x8e", "researchOnZhihu"});
    else
        rows.append(Row{"Quora", "researchOnQuora"});
    QVariantList table;
    for (const Row &r : rows) {
        const QString selector = QString::fromLatin1(r.selector);
        // The registered command may run after the board is gone, hence the weak pointer.
        QPointer<B> board(&b);
        QlMenuCommands::registerCommand(&b, selector, [board, selector](const QVariant &) {
            if (board)
                board->runCommandIfAvailable(selector, nullptr);
        });
        table << QVariantMap{{QStringLiteral("title"), text(r.title)},
                             {QStringLiteral("object"), QlMenuCommands::object(&b)},
                             {QStringLiteral("selector"), selector}};
    }
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(50);
    menu->setCommandTable(table);
    menu->view()->setObjectName(QStringLiteral("researchMenu"));
    menu->view()->setAccessibleName(text("Research"));
    auto *popover = new QlUIPopoverController(menu, 1, &b);
    // Ties the menu's lifetime to the popover's.
    menu->setParent(popover);
    popover->configureFlatPopoverWithBackgroundColor(
        AppDelegate::themeColor(QlTheme::Role::Background, QColor(Qt::white)), 9);
    // The 50 repeats the row height set above: six rows make 200 by 300. Change both together.
    const QSize size(200, 50 * int(table.size()));
    menu->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    b.setPopover(popover);
    QWidget *anchor = b.moreBtn;
    popover->presentPopoverFromRect(anchor ? anchor->rect() : QRect(), anchor ? anchor : b.view(),
                                    PopoverArrow::Up | PopoverArrow::Down, true);
    ResearchState &s = c.state<ResearchState>();
    // Set only once the popover is the board's own. Set earlier, with menu still null, it would
    // end the wait while a reader is answering.
    s.menuPresented = true;
    s.menu = popover;
}

} // namespace researchcmd

namespace researchhooks {

void setEnvironment(Environment env)
{
    researchcmd::environment() = std::move(env);
}

Snapshot snapshot(QlUIZizidozevuController &board)
{
    auto *commands = dynamic_cast<StudyCommands *>(&board.studyCommands());
    if (!commands)
        return {};
    const researchcmd::ResearchState &s = commands->state<researchcmd::ResearchState>();
    // Filled by position, so the order must follow Snapshot's fields. The last value is the bare
    // flag, which stays true after a menu is closed without a choice until the next run.
    return {s.text, s.otherText, s.language, s.mode, s.browserMode, s.awaitingMethod};
}

// Only records the mode; the page changes when updateResearchOnWeb next runs.
void setResearchMode(QlUIZizidozevuController &board, int mode)
{
    if (auto *commands = dynamic_cast<StudyCommands *>(&board.studyCommands()))
        commands->state<researchcmd::ResearchState>().mode = mode;
}

} // namespace researchhooks

void addResearchCommands(StudyCommandTable &table)
{
    using namespace researchcmd;
    using research::Mode;
    const struct
    {
        const char *name;
        Mode mode;
    } methods[] = {{"researchOnGoogle", research::WebSearch},
                   {"researchOnPDF", research::PdfSearch},
                   {"researchOnTranslate", research::Translation},
                   {"researchOnImage", research::ImageSearch},
                   {"researchOnQuora", research::QuestionSearch},
                   {"researchOnZhihu", research::Zhihu},
                   {"researchOnWiki", research::Encyclopedia},
                   {"researchOnBing", research::Scholar}};
    for (const auto &m : methods) {
        // Copied because the array is gone by the time the command runs.
        const Mode mode = m.mode;
        table.add(QString::fromLatin1(m.name), [mode](StudyCommands &c, Call) { runMethod(c, mode); });
    }
    table.add(QStringLiteral("research:"), [](StudyCommands &c, Call) { researchMenu(c); });
    // A keyboard or menu-bar research: the reader's selection (else "Flashcards") on the
    // method named by "method".
    table.add(QStringLiteral("researchFromKeys:"), [](StudyCommands &c, Call call) {
        // An answer arriving within this call is used by runMethod just below; a later one comes
        // in as an update and re-runs the method.
        prepareResearch(c);
        runMethod(c, research::Mode(call.info.value(QStringLiteral("method")).toInt()));
    });
    table.add(QStringLiteral("researchOnWeb:"),
              [](StudyCommands &c, Call call) { researchOnWeb(c, call.info); });
    table.add(QStringLiteral("updateResearchOnWeb:"),
              [](StudyCommands &c, Call call) { updateResearchOnWeb(c, call.info); });
    table.add(QStringLiteral("stopWebDownload:"), [](StudyCommands &c, Call) {
        ResearchState &s = c.state<ResearchState>();
        // Must come before mode is cleared, or a reload would have no method to return to.
        s.closedMode = s.mode;
        s.mode = research::None;
    });
}
