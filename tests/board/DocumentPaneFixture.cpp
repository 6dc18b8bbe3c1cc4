// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DocumentPaneFixture.h"

#include "FitzFixtures.h"

#include <gtest/gtest.h>
#include <db/QlModelTool.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>

#include <QDir>

// Builds a running shell with a window, a study board and a document pane, and fills its store
// with small PDFs and their records on request. The shell is launched first because the pen
// settings and the records go through it, and the pen settings are written before the board is
// created. openNotebook ties the helpers together: it writes a document, adds a notebook over it
// and has the pane open both. The destructor takes the parts down in an order that keeps what the
// others point to alive, and ends the shell last.
PaneFixture::PaneFixture(int width, int height, int pens)
{
    // EXPECT and not ASSERT: a fatal assertion returns from its function, which GoogleTest does
    // not support in a constructor.
    EXPECT_TRUE(shell.launch());
    if (pens > 0) {
        QVariantList list;
        // Gives every button its own width: three pens get 2, 4 and 6. Pens and brushes share this
        // list, so their counts are equal.
        for (int i = 0; i < pens; ++i)
            list.append(QVariantMap{{QStringLiteral("width"), 2 + 2 * i}});
        for (const char *key : {"quillon_peninfolist", "quillon_brushinfolist"})
            shell.defaults->setObjectForKey(Archive::encode(list), QString::fromLatin1(key));
    }
    installDocumentPaneMakers();
    window = new QlWindow;
    library = new QWidget;
    window->setCentralWidget(library);
    library->setFixedSize(width, height);
    pane = new QlUIDetailViewController;
    board = std::make_unique<QlUIZizidozevuController>(pane);
    board->view()->setParent(library);
    board->view()->setGeometry(library->rect());
    window->show();
    board->setViewHidden(false);
    board->setDisplayMode(2);
    // The pane fills the board for the tests' arithmetic.
    pane->view()->setGeometry(0, 0, width, height);
    // Called by hand so that the subviews are laid out for the size just set before a test
    // measures them.
    pane->viewWillLayoutSubviews();
}

PaneFixture::~PaneFixture()
{
    // The board goes first because it was built on the pane and its view sits inside library; the
    // window, deleted after the pane, takes library with it.
    board.reset();
    delete pane;
    delete window;
    shell.end();
}

// An object's place in the list is its number in the PDF: 1 is the catalog, 2 the page tree, then
// page i is 3 + 2 * i and its content 4 + 2 * i. The second page (i = 1) is object 5 with content
// 6, so an object added in between would break the references.
QlBook *PaneFixture::addBook(const QString &md5, int pages)
{
    const QString dir = QlModelTool::allPathNameForPathFile(QString());
    QDir().mkpath(dir);
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int i = 0; i < pages; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                       + QByteArray::number(4 + 2 * i) + " 0 R >>";
        // The bar sits 40 lower on each page, at 600, 560, 520 and so on, so no two pages of a
        // short document look the same.
        objects << fixtures::stream("<< >>", "0 g 36 " + QByteArray::number(600 - 40 * i)
                                                 + " 200 100 re f");
    }
    fixtures::writePdf(dir, md5 + QStringLiteral(".pdf"), objects);
    store::Context *main = shell.app->managedObjectContext();
    auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
    book->setMd5(md5);
    book->setFile(md5 + QStringLiteral(".pdf"));
    EXPECT_TRUE(main->save().ok());
    return book;
}

QlTopic *PaneFixture::addTopic(const QString &id, const QString &bookmd5)
{
    store::Context *main = shell.app->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(id);
    topic->setTitle(QStringLiteral("Notebook ") + id);
    topic->setLocalbookmd5(bookmd5);
    EXPECT_TRUE(main->save().ok());
    return topic;
}

bool PaneFixture::openNotebook(const QString &md5, const QString &topic, int pages)
{
    // The current notebook is set after addBook has saved; the save inside addTopic, on the same
    // store context, is what stores it. Swapping these two lines would leave nothing to write it.
    addBook(md5, pages)->setCurrenttopicid(topic);
    addTopic(topic, md5);
    return pane->goToItem(md5, topic, QString());
}

QVariantMap PaneFixture::uiStatus() const
{
    return QlModelTool::getUiStatus();
}

QString PaneFixture::uiStatusPath() const
{
    return shell.dbFolder() + QStringLiteral("/quillon_uistatus.mdb");
}

int PaneFixture::pageOf(BookViewController *view)
{
    // A missing view and a view without a document both count as 0, so a test can compare pages
    // without checking for either first.
    return view && view->isOpen() ? view->currPageNo() : 0;
}
