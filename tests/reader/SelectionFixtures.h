// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A notebook store on disk, a document with text written by the test, and a reader that has
// the document open in that notebook: what excerpt tests need.

#include "ReaderFixtures.h"

#include <reader/BookViewController.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QlBookNote;
class QWidget;
namespace store {
class Store;
}

namespace seltest {

inline const QString kMd5 = QString(32, QLatin1Char('c')) + QString(32, QLatin1Char('7'));
inline const QString kTopic = QStringLiteral("7A0E1C2D-0000-4000-8000-0000000000A1");

// Four pages of 612 x 792: 1 and 2 carry three lines of text from y 700 down, 3 only a
// filled box (no text, as a scan), 4 the text of page 1 turned by /Rotate 90.
QString writeTextPages(const QString &dir);
// Text positions on pages 1, 2 and 4: the first line's baseline and left edge.
constexpr double kLineX = 72;
constexpr double kLineY = 700;

// Opens the store at `path` (made when missing) as the main store, with the notebook kTopic.
std::shared_ptr<store::Store> openMainStore(const QString &path, bool makeNotebook);
// PRAGMA integrity_check of a database file.
QString integrityCheck(const QString &path);
// Pixels of a widget's picture that carry a highlighter's tint (light, clearly warmer than
// grey): how a test sees that a page draws its excerpts.
int tintedPixels(QWidget *widget);

class ExcerptFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the document in a fresh reader (800 x 1000 view).
    void openReader();
    // Selects text from point a (page pa) to point b (page pb), page coordinates.
    void selectText(int pa, QPointF a, int pb, QPointF b);
    QString storePath() const { return m_dir.filePath(QStringLiteral("Corvanelles.sqlite")); }

    QTemporaryDir m_dir;
    readertest::StoreScope m_scope;
    std::shared_ptr<store::Store> m_store;
    std::unique_ptr<BookViewController> reader;
    QString pdf;
};

} // namespace seltest
