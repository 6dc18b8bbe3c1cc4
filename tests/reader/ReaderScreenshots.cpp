// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the reader on the corpus manual: paged, two pages, continuous, cropped, and the
// contents beside the pages. Usage: reader_screenshots <folder>
#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderCoachMarks.h>
#include <reader/ReaderServices.h>

#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QThread>
#include <QTreeView>

#include <cstdio>

namespace {

// Renders one fixed PDF through the reader in several layouts and writes each as a PNG into the
// folder given on the command line, or the current one. main installs a PictureStore as the shared
// store and keeps a pointer to it, to change the view mode and drop saved options between scenes.
// Each scene lives in its own block, so its reader is destroyed before the next is built. Within a
// reader scene, settle lets the pages draw before shoot grabs the widget.
const QString kMd5 = QString(32, QLatin1Char('7'));

// Answers every book id with the same file. Options and status written by a reader stay in memory
// and reach the next scene unless main clears them; the other settings are dropped.
class PictureStore final : public ReaderStore
{
public:
    QVariantMap status;
    QVariantMap opts;
    QString bookPath(const QString &) override
    {
        return QString::fromUtf8(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf");
    }
    ReadingState readingState(const QString &) override { return {}; }
    void setFontScale(const QString &, double) override {}
    void setFontName(const QString &, const QString &) override {}
    QVariantMap topicOptions(const QString &) override { return opts; }
    void setTopicOptions(const QString &, const QVariantMap &o) override { opts = o; }
    int bookCountOfTopic(const QString &) override { return 1; }
    QVariantMap uiStatus() override { return status; }
    void setUiStatusValue(const QString &k, const QVariant &v) override { status[k] = v; }
    QVariantMap settingsCropMaps() override { return {}; }
    void stampVisit(const QString &, const QString &) override {}
    NoteAnchor noteAnchor(const QString &) override { return {}; }
    int notesCountBetween(const QString &, const QString &, int, int) override { return 0; }
    OutlineNoteInfo outlineNote(const QString &) override { return {}; }
};

// Runs the event loop until every visible page has its image, for at most 4 seconds. After that it
// returns in whatever state the pages are, without reporting a failure.
void settle(BookViewController &reader)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No visible pages counts as not ready; otherwise the loop below would find nothing
        // missing and the wait could end on an empty view.
        bool all = !reader.visiblePages().isEmpty();
        for (PDFPageScrollView *p : reader.visiblePages())
            all = all && p->imageView() && !p->imageView()->backImage().isNull();
        // The 600 ms minimum applies even when the images are there at once: pages complete after
        // 200 ms are still held for another 400 ms.
        if (all && t.elapsed() > 600)
            break;
        QThread::msleep(5);
    }
}

void shoot(QWidget *w, const QString &folder, const char *name)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    w->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    auto owned = std::make_unique<PictureStore>();
    // Taken before the move, because owned is empty afterwards and the scenes still change the
    // store.
    PictureStore *store = owned.get();
    ReaderStore::setShared(std::move(owned));
    const ReaderDocument doc{kMd5, QStringLiteral("gnuplot.pdf"), true};

    {
        BookViewController reader;
        reader.view()->resize(900, 600);
        reader.view()->show();
        reader.openDocument(doc, QStringLiteral("t"), QString(), std::nullopt);
        reader.setPageAtIndex(4);
        settle(reader);
        shoot(reader.view(), folder, "reader-paged");
        reader.applyCrop(QRectF(0.1, 0.08, 0.8, 0.84));
        settle(reader);
        shoot(reader.view(), folder, "reader-cropped");
        reader.closeBook();
        // Cleared after closeBook, so options written while closing go too and the next scene
        // starts without the crop scene's settings.
        store->opts.clear();
    }
    {
        BookViewController reader;
        // No mode is set for this scene; compared with the first one it differs in the size of the
        // view and the page.
        reader.view()->resize(1400, 800);
        reader.view()->show();
        reader.openDocument(doc, QStringLiteral("t"), QString(), std::nullopt);
        reader.setPageAtIndex(6);
        settle(reader);
        shoot(reader.view(), folder, "reader-two-pages");
    }
    {
        // Set before the reader exists, so the value is there however early the reader asks for
        // uiStatus.
        store->status.insert(QStringLiteral("bookviewmode_new"), 1);
        BookViewController reader;
        reader.view()->resize(900, 700);
        reader.view()->show();
        reader.openDocument(doc, QStringLiteral("t"), QString(), std::nullopt);
        reader.setPageAtIndex(2);
        reader.pagingScrollView()->setContentOffset(reader.pagingScrollView()->contentOffset()
                                                    + QPointF(0, 500));
        settle(reader);
        shoot(reader.view(), folder, "reader-continuous");
        // White space inserted into page 3, with its drag handles.
        reader.insertBlankCvtPos(3, QPointF(300, 500));
        reader.changeBlankHeight(reader.maxOriginalPageNo() + 65793, 160, 0);
        // The index is looked up after the insertion instead of being written as a constant, so it
        // follows whatever the blank did to the page order.
        reader.setPageAtIndex(reader.indexFromPageNo(3));
        reader.pagingScrollView()->setContentOffset(reader.pagingScrollView()->contentOffset()
                                                    + QPointF(0, 150));
        reader.tilePages();
        settle(reader);
        shoot(reader.view(), folder, "reader-blank-space");
        // Zoomed out: half a second after the zoom the pages sit in the middle.
        reader.reLayout(true);
        reader.pagingScrollView()->setZoomScale(0.6);
        QElapsedTimer wait;
        wait.start();
        // Events have to be processed during the wait, since a plain sleep would keep the reader's
        // timers from firing.
        while (wait.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reader.tilePages();
        settle(reader);
        shoot(reader.view(), folder, "reader-zoomed-out-centred");
        // Without this the contents scene would open in the same mode as this one.
        store->status.clear();
    }
    {
        QWidget window;
        window.resize(1200, 700);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *contents = new QTreeView;
        contents->setFixedWidth(340);
        layout->addWidget(contents);
        // Declared after the window and so destroyed before it, while the contents tree and the
        // layout still exist.
        BookViewController reader;
        layout->addWidget(reader.view());
        reader.setTocView(contents);
        window.show();
        reader.openDocument(doc, QStringLiteral("t"), QString(), std::nullopt);
        reader.setPageAtIndex(12);
        reader.refreshFocusOfTOC();
        settle(reader);
        shoot(&window, folder, "reader-contents");
    }
    {
        // The tip sheet on excerpts from PDF pages, its pictures a second into their play.
        QWidget host;
        host.resize(600, 720);
        host.show();
        QDialog *sheet = ReaderCoachMarks::show(ReaderCoachMarks::Sheet::Pdf, &host);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        shoot(sheet, folder, "reader-coach-pdf");
        sheet->close();
    }
    // All readers are gone by now, as each lived in a block of its own, so none can still ask the
    // store.
    ReaderStore::setShared(nullptr);
    return 0;
}
