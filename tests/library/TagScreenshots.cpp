// SPDX-License-Identifier: AGPL-3.0-or-later
// The tag pane in the states that matter, for a person to look at (not a test):
//   library_tag_screenshots <folder>
// Tag tree in normal and edit mode, a tag folded and unfolded, a drag in progress, the title
// editor, chooser mode, and the folder tree in browse and move mode.
#include "../app/ShellFixture.h"

#include <db/QlModelTool.h>
#include <library/QlBookTagTableView.h>

#include <library/QlBookTagViewController.h>
#include <library/QlUIFolderViewController.h>
#include <model/QlBook.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/NavigationController.h>
#include <platform/store/Context.h>
#include <platform/ui/GestureRouter.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>

namespace {

// Starts the shell fixture, fills its store with a small tag tree and its documents folder with
// empty files, then leads one tag pane from state to state and saves a picture of each. The states
// build on one another: the pane, its table and the window are reused, so folding, edit mode,
// chooser mode and the current tag have to be set and undone in the order written. Drags are made
// by feeding pointer sets straight into the gesture router. The move-mode folder tree comes last,
// in a window of its own.
void settle(int ms = 300)
{
    QDeadlineTimer t(ms);
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Makes a set with one pointer that has just its position filled in; the other fields keep their
// defaults.
GesturePointerSet at(QPointF p)
{
    GesturePointer g;
    g.pos = p;
    return {g};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tag-shots");
    QDir().mkpath(out);
    ShellFixture shell;
    if (!shell.launch(false))
        return 1;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *c = tool->managedObjectContext();
    // The links name the children by id, joined with bars. Science holds Biology, Physics and
    // Chemistry, and Biology holds Cells and Genetics, which in turn holds the Molecular tag.
    // Physics starts closed, so Quantum is not among the visible rows.
    const struct
    {
        const char *id;
        const char *name;
        const char *links;
        bool closed;
    } tags[] = {{"sci", "Science", "bio|phy|chem", false}, {"bio", "Biology", "cell|gen", false},
                {"cell", "Cells", "", false},         {"gen", "Genetics", "mol", false},
                {"mol", "Molecular <b>markup</b> stays text", "", false},
                {"phy", "Physics", "q", true},       {"q", "Quantum", "", false},
                {"chem", "Chemistry", "", false},    {"lang", "Languages", "es|fr", false},
                {"es", "Spanish", "", false},        {"fr", "French", "", false},
                {"hist", "History", "", false}};
    for (const auto &t : tags) {
        auto *r = dynamic_cast<QlBookTag *>(c->insertNewObject(QlBookTag::entityName()));
        r->setValueForKey(QStringLiteral("tagid"), QLatin1String(t.id));
        r->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY1$$$") + QString::fromUtf8(t.name));
        r->setValueForKey(QStringLiteral("taglinks"), QLatin1String(t.links));
        r->setValueForKey(QStringLiteral("tagclose"), t.closed);
    }
    c->save();
    // These three ids are the ones that no tag in the table names as a child. Their order here is
    // the order of the top rows.
    shell.app->defaults()->setStringForKey(QStringLiteral("sci|lang|hist"), QStringLiteral("quillon_roottaglinks1"));
    QString current = QStringLiteral("bio");

    QWidget window;
    window.resize(400, 560);
    QlBookTagViewController pane;
    // The provider refers to the local variable, so assigning a new value to it later changes what
    // the pane is told without installing another provider.
    pane.setCurrentTagProvider([&] { return current; });
    pane.setHomeIndexProvider([] { return 1; });
    pane.view()->setParent(&window);
    pane.view()->setGeometry(window.rect());
    window.show();
    QlBookTagTableView *table = pane.tagsView();
    table->loadTags();
    pane.prepareToShow();
    settle();
    auto shot = [&](const char *name) {
        settle();
        window.grab().save(out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    shot("tags-normal");
    // Folded and unfolded again: the marker and the rows below follow.
    table->expandOrCollapseTag(tool->getBookTag(QStringLiteral("bio")));
    shot("tags-folded");
    // The same call folds and unfolds, so this second one opens Biology again. The drag below
    // depends on that, as it finds its row by number.
    table->expandOrCollapseTag(tool->getBookTag(QStringLiteral("bio")));
    shot("tags-unfolded");
    pane.enableEditMode();
    table->loadTags();
    shot("tags-edit");

    // A drag in progress: "Chemistry" held between rows.
    GestureRouter *router = GestureRouter::routerForView(table->viewport());
    // Rows count from 0 over the visible tags: Science, Biology, Cells, Genetics, Molecular,
    // Physics, Chemistry, which makes Chemistry row 6. With Biology folded it would be row 3. A
    // tag added above it shifts the number as well.
    const QPointF start = QRectF(table->frameForRow({1, 6})).center();
    router->pointersBegan(at(start), 1000);
    // Moves up 12 and then 70 pixels, both measured from the start, with the time value rising by
    // 20 at each event. The pointer stays down until the picture is taken.
    router->pointersMoved(at(start - QPointF(0, 12)), 1020);
    router->pointersMoved(at(start - QPointF(0, 70)), 1040);
    settle(100);
    shot("tags-drag");
    // Released at the last position, so the drag is over before the title editor opens.
    router->pointersEnded(at(start - QPointF(0, 70)), 1060);
    settle(600);

    table->beginEditTag(tool->getBookTag(QStringLiteral("hist")));
    settle(700);
    // There may be no editor, in which case the picture is taken without one.
    if (TagTitleEditView *editor = table->titleEditor())
        editor->textView()->setText(QStringLiteral("World history"));
    shot("tags-title-editor");
    if (TagTitleEditView *editor = table->titleEditor())
        editor->finish();

    // Chooser mode for a notebook filed under two tags.
    auto *topic = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("shot-topic"));
    // Names Genetics and French, which lie under different top tags, so the chooser has a mark to
    // show in two branches.
    topic->setTaglist(QStringLiteral("gen|fr"));
    table->setTagsSelecting(true);
    // The mode and the chosen notebook are set before the rows are loaded, and the selection is
    // refreshed once the rows exist.
    table->setSelectedBooks({topic});
    table->loadTags();
    table->refreshSelection();
    pane.prepareToShow();
    shot("tags-chooser");
    table->setTagsSelecting(false);

    // Folders.
    const QString docs = shell.documents();
    for (const char *f : {"Biology/cells.pdf", "Biology/Genetics/dna.pdf", "Biology/Genetics/rna.epub",
                          "Physics/waves.pdf", "Physics/Quantum/spin.pdf", "Inbox/new.pdf", "top.pdf"}) {
        const QString full = docs + QLatin1Char('/') + QLatin1String(f);
        // Makes the parent folders first, since opening a file for writing creates the file but
        // not its folder. The file stays empty and is closed when it goes out of scope.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        file.open(QIODevice::WriteOnly);
    }
    // Switches the pane from tags to folders through the provider. The current folder is set
    // before the reload, so the rows are built for Biology.
    current = QStringLiteral("$$$Folders");
    tool->setCurrentFolder(QStringLiteral("Biology"));
    table->loadTags();
    pane.prepareToShow();
    shot("folders-browse");
    // Move mode as a move popover shows it: its own tree under a bar with "Move to".
    QWidget moveWindow;
    moveWindow.resize(360, 420);
    auto *folders = new QlUIFolderViewController;
    NavigationController nav(folders);
    nav.view()->setParent(&moveWindow);
    nav.view()->setGeometry(moveWindow.rect());
    folders->setSourceFiles({QStringLiteral("Biology/cells.pdf")});
    folders->refresh();
    moveWindow.show();
    // This window hosts the controller directly, so the appearance calls are made by hand.
    folders->beginAppearanceTransition(true, false);
    folders->endAppearanceTransition();
    // The row number is the position of the Physics row in the tree's flat list. It can be looked
    // up only after refresh() has built the tree.
    folders->selectRow(int(folders->tree().toc().indexOf(folders->tree().rowWithPath(QStringLiteral("Physics")))));
    nav.refreshNavigationBar();
    settle();
    moveWindow.grab().save(out + QStringLiteral("/folders-move.png"));
    return 0;
}
