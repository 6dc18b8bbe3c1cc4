// SPDX-License-Identifier: AGPL-3.0-or-later
// Scenes of the root window for a person to look at: the library, a message and a
// wait display over it, a PDF of the library opened from its row, and a notebook opened.
// Offscreen; writes PNG files into the folder given.
#include "LibraryRows.h"

#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <model/QlBookNote.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>
#include <rootwindow/QlUIRootViewController.h>
#include <rootwindow/TagChooser.h>

#include <QApplication>
#include <QLabel>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using roottest::openRow;

namespace {

// Starts the application on a throwaway home folder, drives its root window through a series of
// scenes and saves a picture of each. The scenes build on one another: what is opened, posted or
// saved for one picture is still there for the next unless it is put away in between. Between an
// action and its picture the code runs the event loop, for a fixed time through settle or until a
// page is drawn through settleDrawn, since nothing would be painted or animated otherwise. A
// failed start, row opening or save of the notebook ends the program with 1.
void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Waits until page 1 of the main reader has its picture (at most 10 s).
void settleDrawn(QlUIDetailViewController *pane)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Looked up again on every turn, because the reader, its page view and the picture may
        // each come into being while events are processed.
        BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
        PDFPageScrollView *page = reader && reader->isOpen() ? reader->currPageView() : nullptr;
        if (page && page->imageView() && !page->imageView()->backImage().isNull())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A little longer after the picture arrives, so that what is still to be painted around it
    // gets done.
    settle(300);
}


} // namespace

int main(int argc, char **argv)
{
    // Only a default: a platform set by the caller is kept. It has to be in place before
    // QApplication is built, which is when Qt chooses its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Holds all of the run's data and is removed with its contents when main ends. Declared before
    // the application and the delegate, it outlives both.
    QTemporaryDir home;
    // Sends Qt's standard folders into the temporary home, so that the run neither reads nor
    // changes the user's own settings and data.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    UserDefaults defaults(home.path() + QStringLiteral("/shots.defaults"));
    AppEnvironment env;
    // A pointer to a local: defaults is declared before the delegate and so outlives it.
    env.defaults = &defaults;
    env.dbFolder = home.path() + QStringLiteral("/db");
    env.documentPath = home.path() + QStringLiteral("/Documents");
    env.firstWindowDelayMs = 0;
    // Creates the Documents folder along with Physics; opening a file for writing below would not
    // create a missing folder.
    QDir().mkpath(env.documentPath + QStringLiteral("/Physics"));
    for (const char *name : {"Linear Algebra.pdf", "Physics/Mechanics.pdf", "Reading.epub"}) {
        QFile f(env.documentPath + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray("%PDF-1.4\n") + name);
    }
    // The one real document, copied in because its pages are to be drawn.
    const QString news = env.documentPath + QStringLiteral("/Physics/TeX News.pdf");
    QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"), news);
    installStudyBoardMakers();
    installRootWindowMakers();
    AppDelegate delegate(env);
    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching())
        return 1;
    settle(300);
    UIKitBridgeAppDelegate *scene = delegate.uikitBridgeApp();
    if (!scene || !scene->window())
        return 1;
    auto *root = dynamic_cast<QlUIRootViewController *>(scene->rootViewController());
    // A fixed size keeps the pictures of different runs comparable.
    scene->window()->resize(1000, 700);
    scene->window()->show();
    root->populate(false);
    // The home's documents pane: the library's files and folders (it starts on the notebooks,
    // which hold none yet).
    root->fShelfController()->goBook();
    settle(300);
    scene->window()->grab().save(out + QStringLiteral("/library.png"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), root,
        {{QStringLiteral("message"), QStringLiteral("Shared notebook was updated")},
         {QStringLiteral("detail"), QStringLiteral("3 notes added")},
         {QStringLiteral("duration"), 5}});
    settle(400);
    scene->window()->grab().save(out + QStringLiteral("/message.png"));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), root, {{QStringLiteral("text"), QStringLiteral("Loading")}});
    settle(400);
    scene->window()->grab().save(out + QStringLiteral("/wait.png"));
    // The wait display is taken down and given time to go, or it would stand in the document's
    // picture.
    root->stopWaitHUD();
    settle(600);

    auto *pane = dynamic_cast<QlUIDetailViewController *>(root->fDetailController());
    if (!openRow(root, QStringLiteral("TeX News.pdf")))
        return 1;
    settleDrawn(pane);
    scene->window()->grab().save(out + QStringLiteral("/document.png"));

    // A notebook over the same document, opened from its own row of the library.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    auto *topic = dynamic_cast<QlTopic *>(
        tool->managedObjectContext()->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("tex-news"));
    topic->setTitle(QStringLiteral("TeX news, reading notes"));
    // Ties the notebook to the copied PDF by the id computed from the file itself, so that opening
    // the notebook brings up the same document.
    topic->setLocalbookmd5(QlDocIdentity::BookMd5FromPath(news));
    if (!tool->managedObjectContext()->save().ok())
        return 1;
    // The document opened above left the board over the library; it is hidden so that the next
    // picture shows the list with its new row.
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(root->fZizidozevuController()))
        board->setViewHidden(true);
    root->fShelfController()->refreshHome();
    settle(200);
    scene->window()->grab().save(out + QStringLiteral("/library-with-notebook.png"));
    // The tags popover from the home's tags button: the library's tag tree of the category.
    for (const char *name : {"Reading", "Reading/Papers", "Courses"}) {
        auto *tag = tool->managedObjectContext()->insertNewObject(QStringLiteral("BookTag"));
        // Takes the part after the last slash: "Reading/Papers" gives "Papers", and "Courses"
        // stays as it is.
        const QString title = QString::fromLatin1(name).section(QLatin1Char('/'), -1);
        tag->setValueForKey(QStringLiteral("tagid"), title);
        tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$") + title);
        // The tree is made by links and not by the path: Reading names Papers as its child through
        // the id, which equals the title here.
        if (QLatin1String(name) == QLatin1String("Reading"))
            tag->setValueForKey(QStringLiteral("taglinks"), QStringLiteral("Papers"));
    }
    tool->managedObjectContext()->save();
    root->tagsShelf(root->fShelfController() ? root->fShelfController()->tagsButton() : nullptr);
    settle(400);
    scene->window()->grab().save(out + QStringLiteral("/tags-popover.png"));
    root->dismissPopover();
    // Asks for the row by the end of the notebook's title only.
    if (!openRow(root, QStringLiteral("reading notes")))
        return 1;
    settleDrawn(pane);
    scene->window()->grab().save(out + QStringLiteral("/notebook.png"));

    // The drag badge carried over the notebook's panes.
    QWidget *rootView = root->view();
    // Both points are in the root view's own coordinates. In a view of 1000 by 700 the second is
    // (333, 350).
    const QPoint from(200, 300), over(rootView->width() / 3, rootView->height() / 2);
    // The notification carries the point in window coordinates, hence the mapping; handleDragging
    // below is given the root view's.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("CreateDraggingAtPoint"), root,
        {{QStringLiteral("point"), QPointF(rootView->mapTo(rootView->window(), from))}});
    settle(400);
    root->handleDragging(QlUIRootViewController::PanState::Began, over, from);
    root->handleDragging(QlUIRootViewController::PanState::Changed, over, from);
    settle(200);
    scene->window()->grab().save(out + QStringLiteral("/drag-badge.png"));
    // Comes after the picture, as the drag has to be under way while the window is grabbed.
    root->handleDragging(QlUIRootViewController::PanState::Cancelled, over, from);

    // The summary panel over the notebook pane.
    auto *summary = new QlUIViewController;
    auto *page = new QLabel(QStringLiteral("<h3>Summary</h3><p>Three notes on the TeX news, "
                                           "page 1 to 4.</p>"));
    page->setWindowTitle(QStringLiteral("TeX news, reading notes"));
    page->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    page->setMargin(16);
    summary->setView(page);
    // The controller travels as a plain QObject pointer, because a QVariant remembers the exact
    // pointer type it was made from.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("BookSummary"), root,
        {{QStringLiteral("summaryController"), QVariant::fromValue(static_cast<QObject *>(summary))}});
    // Long enough for the panel to slide into place.
    settle(600);
    scene->window()->grab().save(out + QStringLiteral("/summary.png"));

    // The import popover below the home's tags button: first with the window's own import
    // menu, then with none (the notice that importing is not available).
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("StopBookSummary"), root, {{QStringLiteral("force"), true}});
    // The tags button used as the anchor belongs to the library, which the board would cover.
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(root->fZizidozevuController()))
        board->setViewHidden(true);
    settle(200);
    QWidget *anchor = root->fShelfController() ? root->fShelfController()->tagsButton() : nullptr;
    root->addBook(anchor);
    settle(200);
    scene->window()->grab().save(out + QStringLiteral("/import-menu.png"));
    // Takes the menu away, so that the second call to addBook shows the notice in its place.
    root->setFileImport(nullptr);
    root->addBook(anchor);
    settle(200);
    scene->window()->grab().save(out + QStringLiteral("/import-unavailable.png"));
    // Told to the delegate while the application, the defaults and the temporary folder still
    // exist; they go when main returns.
    delegate.applicationWillTerminate();
    return 0;
}
