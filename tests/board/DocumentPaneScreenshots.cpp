// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens the corpus manual in a study board with its real document pane, offscreen over a
// private store, and writes one PNG per scene into the folder given as the first argument, for
// a person to look at: one view, two side by side, three stacked, side notes on and off, the
// board's display and study modes with the document open, and the dark theme.
#include "../app/ScreenshotTool.h"

#include <app/HostDragDrop.h>
#include <app/QlWindow.h>
#include <board/DocumentPaneParts.h>
#include <engine/facade/PdfObjCAPI.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <QBuffer>
#include <QLineEdit>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

const QString kMd5 = QString(32, QLatin1Char('7'));
const QString kTopic = QStringLiteral("shots");

// Every open view shows its current page's image (or the wait gives up).
void settle(QlUIDetailViewController &pane)
{
    QElapsedTimer t;
    t.start();
    const auto painted = [&pane] {
        for (BookViewController *v : pane.bookViewControllers()) {
            PDFPageScrollView *page = v->isOpen() ? v->currPageView() : nullptr;
            if (v->isOpen() && !(page && page->imageView()
                                 && !page->imageView()->backImage().isNull()))
                return false;
        }
        return true;
    };
    while (t.elapsed() < 8000 && !painted()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QElapsedTimer tail;
    tail.start();
    // Pages are drawn in tiles after their first image shows.
    while (tail.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool addDocument(ShotStore &shots)
{
    return shots.corpusPdf(QStringLiteral("gnuplot.pdf"), kMd5, kTopic, QStringLiteral("Plotting notes"))
        && shots.ctx->save().ok();
}

struct Scene
{
    const char *file;
    int study;
    int display;    // -1: as the study mode leaves it
    int views;      // 1 to 3
    int splitMode;  // quillon_splitmode: 0 follows the shape, 1 stacked, 2 side by side
    int sideNotes;  // notemode
    const char *theme;
    int width = 1280; // of the board
    int pens = 1;     // pen buttons (and as many brush buttons)
};

// Results of a search for the screenshot (the Pages tab): excerpts of a few pages, posted as a PDF search
// posts them.
class ShotSearch final : public PdfSearchOperation
{
public:
    ShotSearch(QWidget *container, DocumentPaneMakers::SearchFinish finish)
        : m_container(container), m_finish(std::move(finish))
    {}
    void main(const SerialJob &) override
    {
        QMetaObject::invokeMethod(qApp, [container = m_container, finish = m_finish] {
            for (int page = 12; page <= 17; ++page) {
                const QVariantMap r = PDFPageView::printPDFToImageApiPageNoRectPathBookmd5TopicidHighlightsTool(
                    s_api, page, QRectF(60, 120, 480, 160), std::nullopt, kMd5, kTopic, {},
                    QlModelTool::globalInstance().get());
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                r.value(QStringLiteral("image")).value<QImage>().save(&buffer, "PNG");
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("AppendSearchResult"), container,
                    {{QStringLiteral("md5"), kMd5}, {QStringLiteral("page"), page},
                     {QStringLiteral("image"), png}});
            }
            finish(false);
        });
    }
    void cancel() override {}
    static PdfObjCAPI *s_api;

private:
    QWidget *m_container;
    DocumentPaneMakers::SearchFinish m_finish;
};
PdfObjCAPI *ShotSearch::s_api = nullptr;

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The contents popover with search results, the organise-mode export menu and a drop zone.
void extraScenes(ShellFixture &shell, const QString &folder)
{
    shell.app->setCurrentTheme(QStringLiteral("Default"));
    shell.defaults->setIntegerForKey(2, QStringLiteral("quillon_splitmode"));
    QlModelTool::setUiStatusValue(QStringLiteral("notelinemode"), 0);
    for (int scene = 0; scene < 3; ++scene) {
        auto *window = new QlWindow;
        auto *library = new QWidget;
        window->setCentralWidget(library);
        library->setFixedSize(1280, 800);
        auto *pane = new QlUIDetailViewController;
        {
            QlUIZizidozevuController board(pane);
            board.view()->setParent(library);
            board.view()->setGeometry(library->rect());
            window->show();
            board.setViewHidden(false);
            board.setStudyMode(scene == 0 ? 0 : 2);
            board.setDisplayMode(scene == 0 ? 2 : 1);
            board.viewWillLayoutSubviews();
            QApplication::processEvents();
            pane->setHandoffBookLocation(kMd5, 12, 0, QString());
            pane->goToItem(kMd5, kTopic, QString());
            board.viewWillLayoutSubviews();
            settle(*pane);
            if (scene == 0) {
                auto api = pane->pdfApiFromMd5(kMd5, kTopic);
                ShotSearch::s_api = api.get();
                DocumentPaneMakers::installed().pdfSearch =
                    [](const QString &, const QString &, const QString &,
                       DocumentPaneMakers::SearchProgress, DocumentPaneMakers::SearchFinish f,
                       QWidget *container) -> std::shared_ptr<PdfSearchOperation> {
                    return std::make_shared<ShotSearch>(container, f);
                };
                pane->setContentsMode(1);
                pane->popContents(board.view()->findChild<QWidget *>(QStringLiteral("contentsBtn")));
                wait(2500);
                window->grab().save(folder + QStringLiteral("/pane-contents-search.png"));
                // The field of the search in documents with the OCR switch beside it.
                pane->setSummaryInSearchMode(true);
                pane->refreshContentsMode();
                wait(500);
                window->grab().save(folder + QStringLiteral("/pane-contents-field.png"));
                pane->togglePopContents(nullptr);
                // Docked beside the board: Done closes it.
                board.setStudyMode(1);
                board.setForceFloatSearch(false);
                board.searchInBooks(nullptr);
                wait(800);
                window->grab().save(folder + QStringLiteral("/pane-search-docked.png"));
                board.closeSearchBooks();
                board.setStudyMode(0);
                DocumentPaneMakers::installed().pdfSearch = nullptr;
                ShotSearch::s_api = nullptr;
            } else if (scene == 1) {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("OpenFileExport"), pane,
                    {{QStringLiteral("view"), QVariant::fromValue<QObject *>(pane->view())},
                     {QStringLiteral("sender"),
                      QVariant::fromValue<QObject *>(board.view()->findChild<QWidget *>(QStringLiteral("shareBtn")))}});
                wait(800);
                window->grab().save(folder + QStringLiteral("/pane-export-menu-organise.png"));
                pane->dismissPopover();
            } else {
                const QByteArray link = (QStringLiteral("corvanelle3app://book/") + kMd5).toUtf8();
                QlPasteboardItems items({QVariantMap{
                    {pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink")), link}}});
                const QPoint at = pane->view()->mapTo(window, QPoint(pane->view()->width() * 3 / 4, 300));
                pane->checkDragging({{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&items)},
                                     {QStringLiteral("draggingLocation"), QPointF(at)}});
                wait(300);
                window->grab().save(folder + QStringLiteral("/pane-drop-zone.png"));
                pane->exitDragging({});
            }
            pane->closeBook();
        }
        delete pane;
        delete window;
    }
}

} // namespace

int main(int argc, char **argv)
{
    return runScreenshotTool(argc, argv, "document_pane_screenshots", [](const QString &folder) {
        ShotStore shots;
        if (!shots.launched)
            return 1;
        ShellFixture &shell = shots.shell;
        installDocumentPaneMakers();
        if (!addDocument(shots)) {
            std::fprintf(stderr, "the corpus document could not be stored\n");
            return 1;
        }

        const Scene scenes[] = {
            {"pane-one-view.png", 0, 2, 1, 0, 0, "Default"},
            {"pane-one-view-sidenotes.png", 0, 2, 1, 0, 1, "Default"},
            {"pane-two-side-by-side.png", 0, 2, 2, 2, 0, "Default"},
            {"pane-two-side-by-side-sidenotes.png", 0, 2, 2, 2, 1, "Default"},
            {"pane-three-stacked.png", 0, 2, 3, 1, 0, "Default"},
            {"pane-three-side-by-side.png", 0, 2, 3, 2, 0, "Default"},
            {"pane-one-view-dark.png", 0, 2, 1, 0, 1, "Gray"},
            {"pane-two-side-by-side-dark.png", 0, 2, 2, 2, 0, "Gray"},
            {"board-read-display0.png", 0, 0, 1, 0, 0, "Default"},
            {"board-read-display1.png", 0, 1, 1, 0, 0, "Default"},
            {"board-notetake.png", 1, -1, 1, 0, 0, "Default"},
            {"board-organize-display1.png", 2, 1, 1, 0, 0, "Default"},
            {"board-organize-display1-two-views.png", 2, 1, 2, 0, 0, "Default"},
            {"board-exercise.png", 3, -1, 1, 0, 0, "Default"},
            {"board-notetake-dark.png", 1, -1, 1, 0, 0, "Gray"},
            // Many pens on a narrow reader: the board's tool strip runs along the bottom and the
            // slider row goes up over it.
            {"board-notetake-narrow-pens.png", 1, -1, 1, 0, 0, "Default", 640, 5},
            {"board-notetake-700-pens.png", 1, -1, 1, 0, 0, "Default", 700, 4},
            {"board-notetake-800-pens.png", 1, -1, 1, 0, 0, "Default", 800, 2},
            {"board-notetake-two-side-by-side-pens.png", 1, -1, 2, 2, 0, "Default", 1280, 4},
        };
        for (const Scene &s : scenes) {
            shell.app->setCurrentTheme(QString::fromLatin1(s.theme));
            shell.defaults->setIntegerForKey(s.splitMode, QStringLiteral("quillon_splitmode"));
            QlModelTool::setUiStatusValue(QStringLiteral("notelinemode"), s.sideNotes);
            for (const char *key : {"quillon_peninfolist", "quillon_brushinfolist"}) {
                QVariantList pens;
                for (int i = 0; i < s.pens; ++i)
                    pens.append(QVariantMap{{QStringLiteral("width"), 2 + 2 * i},
                                            {QStringLiteral("color"), QColor(Qt::black)}});
                shell.defaults->setObjectForKey(Archive::encode(pens), QString::fromLatin1(key));
            }
            auto *window = new QlWindow;
            auto *library = new QWidget;
            window->setCentralWidget(library);
            library->setFixedSize(s.width, 800);
            auto *pane = new QlUIDetailViewController;
            {
                QlUIZizidozevuController board(pane);
                board.view()->setParent(library);
                board.view()->setGeometry(library->rect());
                window->show();
                board.setViewHidden(false);
                board.setStudyMode(s.study);
                if (s.display >= 0)
                    board.setDisplayMode(s.display);
                board.viewWillLayoutSubviews();
                QApplication::processEvents();
                // A page with text from top to bottom.
                pane->setHandoffBookLocation(kMd5, 12, 0, QString());
                if (!pane->goToItem(kMd5, kTopic, QString()))
                    std::fprintf(stderr, "%s: the document did not open\n", s.file);
                pane->setMultiViewCount(s.views);
                board.viewWillLayoutSubviews();
                settle(*pane);
                board.view()->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(s.file));
                pane->closeBook();
            }
            delete pane;
            delete window;
        }
        extraScenes(shell, folder);
        shell.end();
        return 0;
    });
}
