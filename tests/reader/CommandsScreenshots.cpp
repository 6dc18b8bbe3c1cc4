// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the reader's note side on the corpus manual for a person to look at: an
// excerpt whose end was dragged to a new range, the note menu of a tapped excerpt, and the
// reference popover of a looked-up word.
// Usage: commands_screenshots <folder>
#include "ScreenshotStage.h"

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderServices.h>
#include <reader/ReferenceLookup.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using readershots::settle;
using readershots::shoot;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(out);
    QTemporaryDir dir;
    readertest::StoreScope scope;
    auto store = seltest::openMainStore(dir.filePath("Corvanelles.sqlite"), true);
    scope.store->paths.insert(seltest::kMd5, QString::fromUtf8(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf"));
    QWidget window;
    BookViewController reader;
    PDFPageView *v = readershots::showManualPage3(reader, window);
    if (!v)
        return 1;
    const QRectF m = v->cvtPageRect();
    const double zoom = v->width() / v->pageSize().width();
    auto contentOf = [&](QPointF cvt) {
        return reader.contentPoint(v->mapTo(reader.pagingScrollView(), (v->cvtToView(cvt) * zoom).toPoint()));
    };

    // An excerpt of two lines whose end handle is dragged four lines further down.
    reader.setHighlightMode(0);
    PDF_Selection text{3, m.left() + 80, m.top() + m.height() - 150, 3, m.left() + 400, m.top() + m.height() - 175};
    reader.selState().sel = text;
    reader.setPDFSelectionTexSelModeWholeWordExtendWidth(&text, true, true, false);
    reader.highlight(nullptr);
    QlBookNote *note = reader.pdfFocusNote();
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    if (!note) {
        std::fprintf(stderr, "no excerpt\n");
        return 1;
    }
    v->calcSelList(note);
    settle(reader, 600);
    shoot(&window, out + "/excerpt-before-drag.png");
    const QVariantList list = PDFPageView::selectionData(note).value("selLst").toList();
    const QRectF last = v->cvtRectToView(list.last().toMap().value("rect").toRectF()).normalized();
    const QPointF handle = reader.contentPoint(
        v->mapTo(reader.pagingScrollView(), (QPointF(last.right(), last.bottom() + 4) * zoom).toPoint()));
    reader.panBegan(handle, 1);
    const QPointF target = contentOf(QPointF(m.left() + 300, m.top() + m.height() - 260));
    for (int i = 1; i <= 10; ++i)
        reader.panChanged(handle + (target - handle) * i / 10.0, 1);
    settle(reader, 400);
    shoot(&window, out + "/excerpt-dragging-end.png");
    reader.panEnded(target, true);
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    reader.setPdfFocusNote(nullptr);
    settle(reader, 800);

    // A tap on the excerpt: the note and its menu.
    reader.tapAtContentPoint(contentOf(QPointF(m.left() + 100, m.top() + m.height() - 178)));
    std::printf("tap: %s\n", qPrintable(reader.lastTapOutcome()));
    settle(reader, 800);
    shoot(&window, out + "/note-menu.png");
    reader.setPdfFocusNote(nullptr);
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);

    // The reference popover of a word, with no dictionary server on this computer.
    reader.doubleClickAtContentPoint(contentOf(QPointF(m.left() + 120, m.top() + m.height() - 330)));
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    reader.goDictionary(nullptr);
    settle(reader, 3500);
    shoot(&window, out + "/dictionary-popover.png");
    reader.dismissReference();
    reader.closeBook();
    QlModelTool::setMainStore(nullptr);
    return 0;
}
