// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BenchNotes.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QVariantMap>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace benchnotes {

// Builds notebooks, notes and excerpts in a store context, singly or as a whole tree notebook. Of
// the functions that insert records only fillTreeNotebook saves; the others leave theirs pending
// in the context for the caller to save. Ids, texts and dates come from the arguments, except that
// newExcerpt stamps the current time. The hashes storePictures returns are what fillTreeNotebook
// takes as pictures, and treeNoteId supplies the ids that link its notes.
QlTopic *newTopic(store::Context *ctx, const QString &topicid, const QString &title)
{
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(topicid);
    topic->setTitle(title);
    return topic;
}

QlBookNote *newNote(store::Context *ctx, const QString &topicid, const QString &noteid, int n)
{
    // A fixed instant instead of the clock, so repeated runs write the same dates; note 60 is
    // dated one minute after it.
    static const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), noteid);
    note->setPrimitiveValue(QStringLiteral("topicid"), topicid);
    note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n));
    note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
    note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
    return note;
}

QStringList storePictures(int count)
{
    auto tool = QlModelTool::globalInstance();
    QStringList hashes;
    for (int i = 0; i < count; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        // Hue repeats every 360 pictures and saturation every 100, so the pair repeats only after
        // 1,800: pictures 0 and 360 share hue 0 but have saturations 120 and 180.
        image.fill(QColor::fromHsv(i % 360, 120 + i % 100, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The key is taken from the encoded PNG bytes, the same bytes stored under it, so equal
        // pictures would share one key.
        const QString hash = QlDocIdentity::dataMD5(png).toLower();
        tool->setMediaForHash(png, hash);
        hashes << hash;
    }
    return hashes;
}

// Pads the number to twelve decimal digits, so note 1001 ends in 000000001001 and ids of one
// length sort as text in number order.
QString treeNoteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The topic must already carry its id, since each note copies it. Links can name children not
// inserted yet because an id follows from the number alone.
void fillTreeNotebook(store::Context *ctx, QlTopic *topic, int notes, const QStringList &pictures,
                      const std::function<void(QlBookNote *note, int n)> &more)
{
    QStringList roots;
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int n = 0; n < notes; ++n) {
        auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
        note->setPrimitiveValue(QStringLiteral("noteid"), treeNoteId(n));
        note->setPrimitiveValue(QStringLiteral("topicid"), topic->topicid());
        note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
        note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
        note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1 & title").arg(n));
        note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                QStringLiteral("Excerpt of note %1, a sentence of some length.").arg(n));
        // Note 2003 is number 3 of tree 2, so its children are 16 to 20 there, that is notes 2016
        // to 2020.
        const int tree = n / 1000, k = n % 1000;
        QStringList kids;
        // The bound keeps links inside the tree: number 199 gets 996 to 999, and from number 200
        // on a note is a leaf.
        for (int c = 5 * k + 1; c <= 5 * k + 5 && c < 1000; ++c)
            kids << treeNoteId(tree * 1000 + c);
        if (!kids.isEmpty())
            note->setPrimitiveValue(QStringLiteral("mindlinks"), kids.join(QLatin1Char('|')));
        if (k == 0)
            roots << treeNoteId(n);
        // The emptiness test also keeps the modulo below from dividing by zero. With three
        // pictures, notes 0, 10, 20 and 30 take pictures 0, 1, 2 and 0.
        if (n % 10 == 0 && !pictures.isEmpty())
            note->setValueForKey(QStringLiteral("highlight_pic"),
                                 QVariantMap{{QStringLiteral("paint"), pictures[(n / 10) % pictures.size()]},
                                             {QStringLiteral("size"), QSizeF(64, 48)}});
        note->setValueForKey(QStringLiteral("notes"),
                             QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                      {QStringLiteral("text"), QStringLiteral("A comment\non note %1").arg(n)}}});
        // Runs after the standard fields are set, so it may replace them, and before the save
        // below, which stores what it adds.
        if (more)
            more(note, n);
    }
    topic->setMindlinks(roots.join(QLatin1Char('|')));
    if (!ctx->save()) {
        std::fprintf(stderr, "save failed\n");
        std::abort();
    }
}

QlTopic *newCorpusNotebook(store::Context *ctx, const QString &topicid, const QString &md5)
{
    QlTopic *topic = newTopic(ctx, topicid, QStringLiteral("Bench"));
    topic->setLocalbookmd5(md5);
    auto *book = dynamic_cast<QlBook *>(ctx->insertNewObject(QlBook::entityName()));
    book->setMd5(md5.left(32));
    book->setMd5long(md5);
    book->setFile(QStringLiteral("gnuplot.pdf"));
    return topic;
}

QlBookNote *newExcerpt(store::Context *ctx, const QString &topicid, const QString &md5, const QString &noteid,
                       int page, QPointF start, QPointF end, const QString &text)
{
    // Read once, so both dates of the excerpt are equal.
    const QDateTime now = QDateTime::currentDateTime();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(noteid);
    note->setTopicid(topicid);
    note->setBookmd5(md5);
    note->setStartpage(page);
    note->setEndpage(page);
    // Positions are stored as "x,y" text with six decimals: (72, 100.5) becomes
    // "72.000000,100.500000".
    note->setStartpos(QString::asprintf("%f,%f", start.x(), start.y()));
    note->setEndpos(QString::asprintf("%f,%f", end.x(), end.y()));
    note->setHighlight_text(text);
    note->setHighlight_date(now);
    note->setNote_date(now);
    return note;
}

} // namespace benchnotes
