// SPDX-License-Identifier: AGPL-3.0-or-later
// The library home in the states that matter, for a person to look at (not a test):
//   library_screenshots <folder>
#include "IdleShelfHost.h"
#include "../app/ShellFixture.h"

#include <db/QlModelTool.h>
#include <library/LibraryPanes.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>

namespace {

// Runs the event loop for the whole time given, without a condition to end it early, so that
// queued work and painting are done before a picture is taken.
void settle(int ms = 200)
{
    QDeadlineTimer t(ms);
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Stores five notebooks with four notes each. The searches and row selections in main rely on
// these titles, so the two must be changed together.
void fill(QlModelTool &tool)
{
    store::Context *c = tool.managedObjectContext();
    const QStringList titles{QStringLiteral("Algebra"), QStringLiteral("Cell biology"), QStringLiteral("Spanish verbs"),
                             QStringLiteral("Thermodynamics"), QStringLiteral("World history")};
    for (int i = 0; i < titles.size(); ++i) {
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        t->setTopicid(QStringLiteral("T%1").arg(i));
        t->setTitle(titles[i]);
        // Gives each notebook its own value of 64 equal letters: the first gets a, the third c.
        t->setLocalbookmd5(QString(64, QLatin1Char('a' + i)));
        // Only "Spanish verbs" carries this option, so the picture of the decks has something to
        // show.
        if (i == 2)
            t->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
        for (int n = 0; n < 4; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("N%1-%2").arg(i).arg(n));
            note->setTopicid(t->topicid());
            // Each title contains "enzyme", for example "Algebra: enzyme note 1", so the search by
            // content finds notes in each notebook.
            note->setNotetitle(QStringLiteral("%1: enzyme note %2").arg(titles[i]).arg(n + 1));
            note->setValueForKey(QStringLiteral("zindex"), 0);
        }
    }
    c->save();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/library-shots");
    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(out);
    ShellFixture shell;
    if (!shell.launch(false))
        return 1;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // The store is filled before a home exists, so even the first picture shows the notebooks.
    fill(*tool);
    IdleShelfHost host;
    // Lets the home settle, saves its view under the given name and prints the path.
    auto shot = [&](QlUIBookShelfViewController &home, const QString &name) {
        settle();
        home.view()->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
        QTextStream(stdout) << out << '/' << name << ".png\n";
    };
    {
        // Each home lives in a block of its own, so it is destroyed before the next one is built
        // and before the shell ends.
        QlUIBookShelfViewController home(&host);
        home.view()->resize(1024, 768);
        home.view()->show();
        // As a start paints it: shown, it opens its pane and refreshes by itself.
        shot(home, QStringLiteral("home-first-shown"));
        home.refreshHome(true);
        home.selectIndex(2);
        shot(home, QStringLiteral("home-regular"));
        home.search();
        // "bio" matches the title "Cell biology". The handler is called directly with the same
        // text, as typing would do.
        home.searchBar()->setText(QStringLiteral("bio"));
        home.searchTextDidChange(QStringLiteral("bio"));
        shot(home, QStringLiteral("search-by-name"));
        home.setSearchMethod(1);
        home.searchBar()->setText(QStringLiteral("enzyme"));
        home.searchTextDidChange(QStringLiteral("enzyme"));
        // The search by content is started explicitly here, unlike the search by name above.
        home.notesSearchController()->search();
        shot(home, QStringLiteral("search-by-content"));
        // Back to searching by name and out of the search, so the next pictures show the plain
        // home.
        home.setSearchMethod(0);
        home.closeSearch();
        home.fTopicsController()->edit();
        // Rows are named by the prefix "Notebook: " and the title given in fill().
        home.fTopicsController()->selectRows({QStringLiteral("Notebook: Algebra"), QStringLiteral("Notebook: Thermodynamics")});
        shot(home, QStringLiteral("edit-bar"));
        home.fTopicsController()->edit();
        home.selectIndex(3);
        shot(home, QStringLiteral("decks"));
        // The menus are popovers of their own: the popover's window is what a person sees.
        auto popoverShot = [&](const QString &name) {
            settle();
            // Without an open popover no picture is saved and no path printed, so a menu that
            // failed to open shows as a gap in the output.
            if (!home.popover() || !home.popover()->contentViewController())
                return;
            QWidget *window = home.popover()->contentViewController()->view()->window();
            window->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
            QTextStream(stdout) << out << '/' << name << ".png\n";
        };
        home.menuClick();
        popoverShot(QStringLiteral("more-menu"));
        home.helpDesk();
        popoverShot(QStringLiteral("help-menu"));
        home.removePopover();
    }
    {
        QlUIBookShelfViewController home(&host);
        // The size of a small phone; the compact layout is switched on separately, before the view
        // is shown.
        home.view()->resize(375, 667);
        home.setCompactLayout(true);
        home.view()->show();
        home.refreshHome(true);
        home.selectIndex(2);
        shot(home, QStringLiteral("home-compact"));
        home.fTopicsController()->edit();
        home.fTopicsController()->selectRows({QStringLiteral("Notebook: Algebra")});
        shot(home, QStringLiteral("edit-bar-compact"));
    }
    // Both homes are gone by now, so nothing still uses the shell when it ends.
    shell.end();
    return 0;
}
