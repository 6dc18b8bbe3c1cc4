// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SelectionFixtures.h"

#include "FitzFixtures.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QImage>
#include <QWidget>

#include <sqlite3.h>

namespace seltest {

// Builds the world a selection test runs in: a small PDF, a store holding one notebook, and a
// shown reader opened on both. SetUp opens the store, writes the PDF, registers its path and then
// opens the reader, with kMd5 linking the notebook, the path entry and the opened document. The
// free helpers inspect results, counting tinted pixels and checking the database file.
QString writeTextPages(const QString &dir)
{
    // Each Td moves relative to the previous line start, so the baselines fall at y = 700, 680 and
    // 660.
    const QByteArray text = fixtures::stream(
        "<< >>", "BT /F1 14 Tf 72 700 Td (Alpha beta gamma delta epsilon) Tj 0 -20 Td "
                 "(Second line of plain words here) Tj 0 -20 Td (Third line closes the page) Tj ET");
    const QByteArray box = fixtures::stream("<< >>", "0 g 72 600 300 100 re f");
    const QByteArray res = "/Resources << /Font << /F1 9 0 R >> >>";
    // List position must match object number: the font is ninth, hence "9 0 R" in res. Inserting
    // an entry midway means renumbering the references. Pages 1, 2 and 4 share one text stream,
    // page 4 rotated; page 3 has only the box.
    return fixtures::writePdf(
        dir, "text.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R " + res + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R " + res + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 7 0 R " + res + " >>",
         text, box, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::shared_ptr<store::Store> openMainStore(const QString &path, bool makeNotebook)
{
    QlModelTool::registerWithModel();
    Result<std::shared_ptr<store::Store>> opened =
        store::Store::open(path, QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    EXPECT_TRUE(opened.ok()) << opened.error().message.toStdString();
    // EXPECT_TRUE records the failure but carries on, so this return keeps value() from being
    // reached.
    if (!opened.ok())
        return nullptr;
    QlModelTool::setMainStore(opened.value());
    if (makeNotebook) {
        auto tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(kTopic);
        t->setTitle(QStringLiteral("Selections"));
        t->setLocalbookmd5(kMd5);
        tool->savedb();
    }
    return opened.value();
}

// A sound database gives "ok"; an empty answer means the file could not be opened or the check not
// prepared.
QString integrityCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                answer += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
    }
    // Runs after a failed open too, since SQLite usually still hands back a handle that must be
    // closed.
    sqlite3_close(db);
    return answer;
}

void ExcerptFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_store = openMainStore(storePath(), true);
    ASSERT_NE(m_store, nullptr);
    pdf = writeTextPages(m_dir.path());
    m_scope.store->paths.insert(kMd5, pdf);
    openReader();
}

void ExcerptFixture::TearDown()
{
    // The reader goes first, while the store is still set; the global pointer is cleared before
    // this fixture drops its own reference.
    reader.reset();
    QlUndoManager::sharedInstance()->clearAll();
    QlModelTool::setMainStore(nullptr);
    m_store.reset();
}

void ExcerptFixture::openReader()
{
    // On a repeat call the new reader is constructed before the old one is destroyed.
    reader = std::make_unique<BookViewController>();
    reader->view()->resize(800, 1000);
    reader->view()->show();
    ASSERT_TRUE(reader->openDocument(ReaderDocument{kMd5, QStringLiteral("text.pdf"), true}, kTopic,
                                     QString(), std::nullopt))
        << reader->lastOpenError().toStdString();
}

int tintedPixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds 1 for a light, yellowish pixel: (255, 240, 150) counts, as 255 - 150 = 105,
            // while white has a difference of 0 and does not.
            n += c.red() > 190 && c.green() > 180 && c.red() - c.blue() > 40;
        }
    return n;
}

void ExcerptFixture::selectText(int pa, QPointF a, int pb, QPointF b)
{
    PDF_Selection s;
    ReaderSelection::setStart(s, pa, a);
    ReaderSelection::setEnd(s, pb, b);
    reader->selState().sel = s;
    reader->setPDFSelectionTexSelModeWholeWordExtendWidth(&s, true, true, false);
}

} // namespace seltest
