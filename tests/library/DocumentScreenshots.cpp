// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents pane in the states that matter, for a person to look at (not a test):
//   library_document_screenshots <folder>
// The grid and the list of a folder with sub-folders, edit mode, the title editor, the menus of
// a document and of a folder, and the delete confirmation's text.
#include "../app/ShellFixture.h"

#include <app/CloudDocuments.h>
#include <db/QlModelTool.h>
#include <library/QlBookCollectionViewCell.h>
#include <library/QlShelfHost.h>
#include <library/QlUIFileImportViewController.h>
#include <library/QlStreamCollectionViewCell.h>
#include <library/QlUITopicStreamController.h>
#include <app/StudySets.h>
#include <QPushButton>
#include <library/QlUITopicSwitchController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <app/ShellServices.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>

namespace {

// A drive that holds the documents whose names start with "A" or "S".
class ShotDrive final : public CloudDocuments
{
public:
    bool available() const override { return true; }
    // Of the six documents made in main, this picks "A very long document name…" and
    // "Statistics.pdf", so pictures with the drive show both kinds side by side. A null book is
    // not held.
    bool containsBook(QlBook *book) const override { return book && (book->file().startsWith(QLatin1Char('A')) || book->file().startsWith(QLatin1Char('S'))); }
};

class ShotHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return nullptr; }
    // Under this tag the pane lists folder entries beside the documents; under other tags it
    // leaves them out.
    QString shelfCurrentTag() const override { return QStringLiteral("$$$Folders"); }
    void shelfSetCurrentTag(const QString &) override {}
    void shelfOpen(const QVariantMap &) override {}
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
};

// Runs the event loop for the whole time given, even if nothing is left to do, so that timers,
// animations and delayed layout finish before a picture is taken.
void docShotSettle(int ms = 400)
{
    QDeadlineTimer t(ms);
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QImage docShotCover(int n)
{
    QImage img(200, 260, QImage::Format_ARGB32);
    // Steps the hue by 47 degrees per cover: 0, 47, 94 up to 235 for the six documents, all
    // different. The remainder matters from n = 8, where 376 becomes 16.
    img.fill(QColor::fromHsv((n * 47) % 360, 40, 245));
    QPainter p(&img);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    // Nine lines stand for text, at heights 60 to 204 within the 260 of the cover. Their right
    // ends cycle through 176, 156 and 136 to give a ragged edge.
    for (int i = 0; i < 9; ++i)
        p.drawLine(24, 60 + i * 18, 176 - (i % 3) * 20, 60 + i * 18);
    QFont f = p.font();
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 12, 200, 40), Qt::AlignCenter, QStringLiteral("Chapter %1").arg(n + 1));
    return img;
}

// The window with every visible popup drawn where it stands.
void docShotWithPopups(QWidget &window, const QString &file)
{
    docShotSettle();
    // Grabbing a widget takes in its children but not other top-level windows, and menus are such
    // windows. They are therefore painted onto the picture one by one.
    QImage screen = window.grab().toImage();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible())
            continue;
        QPainter p(&screen);
        // The difference of the two global origins is the popup's place inside the picture: a
        // popup at (300, 250) over a window at (100, 50) is drawn at (200, 200).
        p.drawImage(top->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), top->grab().toImage());
    }
    screen.save(file);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while QApplication is constructed, so it has to be set before that. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/document-shots");
    QDir().mkpath(out);
    ShellFixture shell;
    if (!shell.launch(false))
        return 1;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    const QString docs = shell.app->documentPath();
    // Folders come before documents in the pane, so these three take items 0 to 2 and the
    // documents start at item 3. The item numbers used further down depend on this.
    for (const char *folder : {"Biology", "Lectures", "Papers 2025"})
        QDir().mkpath(QDir(docs).filePath(QString::fromUtf8(folder)));
    const char *files[] = {"Cell structure.pdf", "Organic chemistry.epub", "Lecture 3 – enzymes.mp4",
                           "A very long document name that does not fit on two lines.pdf", "Statistics.pdf",
                           "Talk.cvvlink"};
    for (int i = 0; i < 6; ++i) {
        const QString file = QString::fromUtf8(files[i]);
        QFile f(QDir(docs).filePath(file));
        // Each file gets just these eight bytes, whatever its extension; the covers are set on the
        // records instead of being read from the files.
        if (f.open(QIODevice::WriteOnly))
            f.write("%PDF-1.4");
        auto *b = dynamic_cast<QlBook *>(c->insertNewObject(QlBook::entityName()));
        // Sixty-four equal letters, "a" for the first document to "f" for the sixth: the long form
        // of an identity, and different for each document.
        const QString md5 = QString(64, QLatin1Char('a' + i));
        b->setIdentity(md5);
        b->setFile(file);
        b->setPath(QString());
        // Each document was visited one day earlier than the one before, which gives an order by
        // recent visit no ties.
        b->setLastvisit(shell.clock.addDays(-i));
        b->setThumbnail(docShotCover(i));
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        // Pads the number to twelve digits, so i = 3 ends in 000000000003 and the identifier keeps
        // the form of a UUID.
        t->setTopicid(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        t->setTitle(file);
        // Ties the notebook to its document. A document without a notebook would be given one
        // while the pane loads.
        t->setLocalbookmd5(md5);
        // Gives 0, 3, 6, 2, 5 and 1 notes, so the pictures show different counts and also a
        // document without any, whose badge stays hidden.
        for (int n = 0; n < (i * 3) % 7; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
            note->setNoteid(QStringLiteral("n%1-%2").arg(i).arg(n));
            note->setTopicid(t->topicid());
            note->setBookmd5(md5);
            note->setValueForKey(QStringLiteral("zindex"), 0);
        }
    }
    if (!c->save().ok())
        return 2;
    // An empty folder name means the top of the documents folder, where the files and folders
    // above were made.
    tool->setCurrentFolder(QString());

    ShotHost host;
    QWidget window;
    window.resize(1000, 720);
    // Declared after the host it points to, and therefore destroyed before it.
    QlUITopicSwitchController pane(&host);
    // Runs the counting at once on this thread, so the pictures do not depend on when a worker
    // finishes.
    pane.setCountRunner([](std::function<void()> work) { work(); });
    pane.view()->setParent(&window);
    pane.view()->setGeometry(window.rect());
    window.show();
    // The first load sets the note counts going; the load after the pause fills the cells with
    // them.
    pane.loadTopics(QString());
    docShotSettle();
    pane.loadTopics(QString()); // counts now cached
    pane.refreshTagButton();
    window.grab().save(QDir(out).filePath(QStringLiteral("01-grid.png")));

    pane.toggleList();
    docShotSettle();
    window.grab().save(QDir(out).filePath(QStringLiteral("02-list.png")));
    // The switch is a toggle stored in the shared defaults, so it is turned back to leave the grid
    // for the pictures that follow.
    pane.toggleList();
    docShotSettle();

    pane.edit();
    // Item 1 is a folder and item 4 a document, so both kinds are shown with a selection mark.
    pane.didSelectItem(1);
    pane.didSelectItem(4);
    docShotSettle();
    window.grab().save(QDir(out).filePath(QStringLiteral("03-editing.png")));
    pane.edit();
    docShotSettle();

    if (QlBookCollectionViewCell *cell = pane.visibleCellOf(3)) {
        cell->renameBookTitle();
        docShotSettle(700);
        window.grab().save(QDir(out).filePath(QStringLiteral("04-title-editor.png")));
        // Ends the edit so that the editor does not cover the next pictures.
        if (auto *editor = window.findChild<BookTitleEditView *>())
            editor->finish();
        docShotSettle();
    }
    if (QlBookCollectionViewCell *cell = pane.visibleCellOf(5)) {
        cell->more();
        docShotWithPopups(window, QDir(out).filePath(QStringLiteral("05-document-menu.png")));
        // An open menu would still be a visible popup and would be drawn into the next picture.
        pane.removePopover();
    }
    if (QlBookCollectionViewCell *cell = pane.visibleCellOf(0)) {
        cell->more();
        docShotWithPopups(window, QDir(out).filePath(QStringLiteral("06-folder-menu.png")));
        pane.removePopover();
    }
    // Cloud-setting mode: the switches under the veil.
    pane.cloudSetting();
    docShotSettle();
    window.grab().save(QDir(out).filePath(QStringLiteral("08-cloud-setting.png")));
    pane.cloudSetting();
    docShotSettle();
    // The same with the drive holding some of them: their switches stand on the drive side.
    {
        ShotDrive drive;
        // The drive is a local object and the installed pointer does not keep it alive, so it is
        // taken out again before this block ends.
        CloudDocuments::install(&drive);
        pane.cloudSetting();
        docShotSettle();
        window.grab().save(QDir(out).filePath(QStringLiteral("08b-cloud-setting-in-drive.png")));
        pane.cloudSetting();
        docShotSettle();
        // Signed in to the cloud: the documents in the drive carry the cloud mark.
        SyncServices::cloudSharing().signedIn = [] { return true; };
        // The cells look at the sign-in state when they are filled, so the marks appear after a
        // reload.
        pane.loadTopics(QString());
        docShotSettle();
        window.grab().save(QDir(out).filePath(QStringLiteral("08c-cloud-marks.png")));
        pane.toggleList();
        docShotSettle();
        window.grab().save(QDir(out).filePath(QStringLiteral("08d-cloud-marks-list.png")));
        pane.toggleList();
        docShotSettle();
        // Drops the sign-in answer, so the documents carry no cloud mark in later pictures.
        SyncServices::cloudSharing() = {};
        CloudDocuments::install(nullptr);
    }
    // The import menu at its popover's size, the pointer over the files row.
    {
        QlUIFileImportViewController menu;
        menu.view()->resize(QlUIFileImportViewController::kWidth, 3 * QlUIFileImportViewController::kRowHeight);
        menu.view()->show();
        docShotSettle();
        // No real pointer is over the menu, so the row is sent the event that turns on its
        // highlight.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(menu.row(0), &enter);
        docShotSettle();
        menu.view()->grab().save(QDir(out).filePath(QStringLiteral("09-import-menu.png")));
    }
    // The projects pane of stream mode over a few packages and folders; two packages hold a
    // notebook whose map shows on their tiles.
    {
        const QString documents = shell.app->documentPath();
        // The first name carries the package extension, in capitals, but the folder has no store,
        // so its tile keeps the folder picture. The second is a plain folder.
        for (const char *f : {"History.CORVANELLESET", "Readings"})
            QDir().mkpath(QDir(documents).filePath(QString::fromLatin1(f)));
        int made = 0;
        for (const char *name : {"Biology", "Physics"}) {
            Result<QString> package = studysets::create(documents, QString::fromLatin1(name));
            if (!package.ok())
                continue;
            std::shared_ptr<QlModelTool> own = studysets::openPrivate(package.value());
            // Hides the outer context of the same name on purpose: these records belong in the
            // package's own store, not in the library's.
            store::Context *c = own->managedObjectContext();
            auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
            t->setTopicid(QStringLiteral("P%1").arg(made));
            t->setTitle(QString::fromLatin1(name));
            for (int i = 0; i < 5; ++i) {
                auto *n = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
                n->setNoteid(QStringLiteral("P%1-%2").arg(made).arg(i));
                n->setTopicid(t->topicid());
                // The first note takes the project's name and the others become "Topic 1" to
                // "Topic 4", so each map can be told apart.
                n->setNotetitle(i == 0 ? QString::fromLatin1(name) : QStringLiteral("Topic %1").arg(i));
            }
            // The tile's map is drawn from the package on disk, so the notes have to be saved
            // before the projects pane loads.
            c->save();
            ++made;
        }
        // docShotWithPopups paints all other visible top-level windows over the one it is given,
        // so this window would cover the projects if it stayed visible.
        window.hide();
        QWidget frame;
        frame.resize(1000, 720);
        QlUITopicStreamController projects(&host);
        projects.view()->setParent(&frame);
        projects.view()->setGeometry(frame.rect());
        frame.show();
        projects.loadTopics(QString());
        QDeadlineTimer maps(8000);
        // Maps arrive some time after the tiles. This waits up to eight seconds for the one of
        // Physics, looked up by its cleaned path; after that the picture is taken with or without
        // it.
        while (!maps.hasExpired() && projects.cachedBoardThumb(QDir::cleanPath(QDir(documents).filePath(QStringLiteral("Physics.corvanelleset")))).isNull())
            docShotSettle(100);
        docShotSettle();
        frame.grab().save(QDir(out).filePath(QStringLiteral("10-projects.png")));
        // Item 0 is the tile that creates a project and has no menu, so the first item with one is
        // 1.
        projects.more(1);
        docShotWithPopups(frame, QDir(out).filePath(QStringLiteral("11-project-menu.png")));
        projects.removePopover();
        projects.renameBookTitle(1);
        docShotSettle(700);
        frame.grab().save(QDir(out).filePath(QStringLiteral("12-project-title-editor.png")));
        if (auto *editor = frame.findChild<StreamTitleEditView *>())
            editor->finish();
        docShotSettle();
        projects.edit();
        projects.setItemSelected(2, true);
        docShotSettle();
        frame.grab().save(QDir(out).filePath(QStringLiteral("13-projects-editing.png")));
        projects.edit();
        shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_bookslistmode"));
        // The default was changed directly and not through a pane's button, so the pane is told to
        // read it again.
        projects.refreshList();
        docShotSettle();
        frame.grab().save(QDir(out).filePath(QStringLiteral("14-projects-list.png")));
        shell.app->defaults()->setBoolForKey(false, QStringLiteral("quillon_bookslistmode"));
        frame.hide();
        // The documents pane lives in this window, and the confirmation below is asked for through
        // one of its visible cells.
        window.show();
    }
    // The delete confirmation as the prompts receive it.
    shell.prompts->answers = {0};
    // The answer 0 set above cancels, so the document stays while the prompt's words are recorded
    // for the picture.
    if (QlBookCollectionViewCell *cell = pane.visibleCellOf(4))
        cell->delHighlight();
    // value(0) gives an empty string when nothing was asked, for example when item 4 had no
    // visible cell, so the picture is then blank.
    QLabel text(shell.prompts->asked.value(0) + QStringLiteral("\n\n") + shell.prompts->informed.value(0));
    text.setWordWrap(true);
    text.setMargin(20);
    text.resize(420, 140);
    text.show();
    docShotSettle();
    text.grab().save(QDir(out).filePath(QStringLiteral("07-delete-confirmation.png")));
    return 0;
}
