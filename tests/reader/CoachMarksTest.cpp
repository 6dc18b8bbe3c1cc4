// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader's tip sheets: their layout, the showings they record and the wait for a quiet
// moment.
#include "ReaderFixtures.h"

#include <reader/BookViewController.h>
#include <reader/ReaderCoachMarks.h>

#include <app/QlCoachTaskManager.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ReaderCoachMarks;

// Checks the tip sheets from two sides: the geometry that layoutOf returns, and the showings that
// QlCoachTaskManager counts when the reader is asked for a sheet. The counter is a shared instance
// that may already hold showings, so the second test compares with counts read beforehand. That
// test also installs its own idle source, which refers to a local variable and therefore has to be
// removed before the test ends.
TEST(ReaderCoachMarks, SheetsLayTheirTipsOutCentred)
{
    struct Case
    {
        Sheet sheet;
        int tips;
        int captionAbove;  // of the first tip
        int captionHeight;
        int firstLines;
    } cases[] = {{Sheet::Pdf, 2, 40, 20, 1}, {Sheet::Epub, 1, 60, 40, 0}, {Sheet::NoteService, 2, 40, 40, 0}};
    for (const Case &c : cases) {
        const SheetLayout s = layoutOf(c.sheet);
        ASSERT_EQ(s.tips.size(), c.tips);
        const Tip &t = s.tips.first();
        EXPECT_EQ(t.picture.y() - t.caption.y(), c.captionAbove);
        EXPECT_EQ(t.caption.height(), c.captionHeight);
        EXPECT_EQ(t.lines, c.firstLines);
        for (const Tip &each : s.tips) {
            // Pictures are centred on a width of 500 with x rounded down: one 300 wide has x 100,
            // and 200 + 300 = 500; one 301 wide has x 99, and 198 + 301 = 499.
            EXPECT_EQ(each.picture.x() * 2 + each.picture.width(), 500 - (each.picture.width() % 2));
            EXPECT_TRUE(QMovie(each.movie).isValid()) << each.movie.toStdString();
        }
    }
}

TEST(ReaderCoachMarks, ShowingRecordsOnceEachAndWaitsForQuiet)
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const QString key = layoutOf(Sheet::Pdf).key;
    const int before = coach->showCount(key);
    BookViewController reader;
    reader.showPDFHighlightCoachMark0();
    reader.showPDFHighlightCoachMark0();
    // Both calls count, although they come straight after each other.
    EXPECT_EQ(coach->showCount(key), before + 2);
    QDialog *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            shown = d;
    }
    ASSERT_NE(shown, nullptr);
    QPushButton *close = shown->findChild<QPushButton *>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));

    // Busy: nothing yet; a second after the user went quiet, the sheet.
    double idle = 0.5;
    // The lambda reads idle by reference, so raising it to 3 below is what lets the waiting sheet
    // appear.
    setIdleSource([&] { return idle; });
    const QString noteKey = layoutOf(Sheet::NoteService).key;
    const int notes = coach->showCount(noteKey);
    reader.showEvernoteCoachMark();
    EXPECT_EQ(coach->showCount(noteKey), notes);
    readertest::waitFor([] { return false; }, 1200); // the wait is the check: busy, no sheet
    EXPECT_EQ(coach->showCount(noteKey), notes);
    idle = 3;
    EXPECT_TRUE(readertest::waitFor([&] { return coach->showCount(noteKey) == notes + 1; }));
    setIdleSource(nullptr);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->close();
    }
}
