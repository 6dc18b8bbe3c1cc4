// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryFixture.h"

#include <BenchApplication.h>
#include <BenchFolders.h>
#include <BenchStore.h>

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QDateTime>

#include <algorithm>

namespace benchlibrary {

double scale()
{
    // Text that is not a number reads as 0, so it falls back to full scale just as zero and
    // negative values do.
    const double s = qEnvironmentVariable("BENCH_LIBRARY_SCALE", QStringLiteral("1")).toDouble();
    return s > 0 ? s : 1;
}

int scaled(int count, int least)
{
    // The product is cut to a whole number before the floor applies: 1000 at scale 0.01 gives 10,
    // which a `least` of 20 raises to 20.
    return std::max(least, int(count * scale()));
}

QString documentId(int d)
{
    // Decimal, padded with leading zeros, so text order follows number order: document 7 is 63
    // zeros and a 7.
    return QStringLiteral("%1").arg(d, 64, 10, QLatin1Char('0'));
}

Library::Library(const char *applicationName, const Fill &fill)
    : m_fill(fill)
{
    benchApplication(applicationName, false);
    benchdb::ensureApplication();
    // The benchmarks keep their library to the end of the process.
    benchfolders::removeAtExit(m_dir.path());
    m_path = m_dir.filePath(QStringLiteral("Corvanelles.sqlite"));
    m_store = benchdb::openMainStore(m_path);
    store::Context *c = context();
    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (int d = 0; d < fill.documents; ++d) {
        auto *b = dynamic_cast<QlBook *>(c->insertNewObject(QlBook::entityName()));
        b->setValueForKey(QStringLiteral("md5"), documentId(d));
        b->setValueForKey(QStringLiteral("file"), QStringLiteral("Document %1.pdf").arg(d));
        if (fill.folders > 0)
            b->setValueForKey(QStringLiteral("path"), QStringLiteral("Folder %1").arg(d % fill.folders));
        // Notebooks below refer to a document by its full id, so a hook that shortens md5 should
        // keep that id in md5long.
        if (fill.book)
            fill.book(b, d);
    }
    // Notebooks and notes both take their id from here, so the hook must return the same id each
    // time for one number.
    auto notebookId = [&](int t) { return fill.notebookId ? fill.notebookId(t) : QStringLiteral("T%1").arg(t); };
    for (int t = 0; t < fill.notebooks; ++t) {
        auto *topic = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(notebookId(t));
        topic->setTitle(QStringLiteral("Notebook %1").arg(t));
        if (fill.documents > 0)
            topic->setLocalbookmd5(documentId(t % fill.documents));
        // Higher numbers are older, so sorting by last visit, newest first, lists notebooks in
        // number order.
        topic->setLastvisit(base.addSecs(-t * 60));
        topic->setDate(base.addDays(-t));
        if (fill.notebook)
            fill.notebook(topic, t);
    }
    benchdb::saveAndReset(c);
    // Without notebooks no notes are made, whatever the count asked for, which also keeps the
    // modulo below from dividing by zero.
    for (int n = 0; n < fill.notes && fill.notebooks > 0; ++n) {
        auto *note = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
        note->setNoteid(QStringLiteral("N%1").arg(n));
        note->setTopicid(notebookId(n % fill.notebooks));
        note->setNotetitle(QStringLiteral("note %1").arg(n));
        note->setValueForKey(QStringLiteral("zindex"), 0);
        if (fill.note)
            fill.note(note, n);
        // Saving after notes 4999, 9999 and so on limits how many unsaved notes the context holds.
        if (n % 5000 == 4999)
            benchdb::saveAndReset(c);
    }
    // Writes the last partial batch: of 12,000 notes, the final 2,000.
    benchdb::saveAndReset(c);
    // The runs see the library as the program finds it at start: opened again once filled.
    m_store = benchdb::openMainStore(m_path);
}

Library::~Library() = default;

store::Context *Library::context() const
{
    // Asked of the global tool at each call, not kept from the constructor, which opens the store
    // twice.
    return QlModelTool::globalInstance()->managedObjectContext();
}

} // namespace benchlibrary
