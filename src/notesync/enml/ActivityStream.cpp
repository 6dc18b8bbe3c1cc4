// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ActivityStream.h"

#include "EnmlNoteReader.h"

#include <db/QlModelTool.h>
#include <platform/text/HtmlText.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRectF>
#include <QSizeF>
#include <QTimeZone>

namespace ActivityStream {

// The class is the caller's key with a fixed suffix, so a different key gives a different class.
QString contentClass(const QString &consumerKey)
{
    return consumerKey + QStringLiteral(".Quillon.Act");
}

// Counterpart of authorOfTitle: "anna" gives "anna.activitystream", and readStream gets "anna"
// back from that title.
QString titleOfAuthor(const QString &author)
{
    return author + QStringLiteral(".activitystream");
}

QString authorOfTitle(const QString &title)
{
    // A dot at index 0 counts as no author too, so ".activitystream" gives an empty string, on
    // which readStream stops before touching the store.
    const qsizetype dot = title.indexOf(QLatin1Char('.'));
    return dot > 0 ? title.left(dot) : QString();
}

QString timeText(const QDateTime &time)
{
    // Converted to UTC first, so that the text does not depend on the machine's time zone.
    // Milliseconds are lost: 5 March 2024, 14:07:09.600 UTC becomes "240305140709".
    return time.toUTC().toString(QStringLiteral("yyMMddHHmmss"));
}

QDateTime timeOfText(const QString &text)
{
    // The length is checked before parsing, because the century is put in front by hand and the
    // format needs exactly fourteen digits.
    if (text.size() != 12)
        return {};
    QDateTime t = QDateTime::fromString(QStringLiteral("20") + text, QStringLiteral("yyyyMMddHHmmss"));
    if (!t.isValid())
        return {};
    // fromString answers a time in the local zone. Setting the zone keeps the digits and only says
    // that they are UTC, which undoes timeText; a conversion would shift them.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// Packs a media map into fields split by "|", which mediaOfText takes apart by position, so both
// must change together. A picture wins when the map also holds audio; a map with neither gives an
// empty string.
QString mediaText(const QVariantMap &m)
{
    if (m.contains(QStringLiteral("paint")) && m.contains(QStringLiteral("size"))) {
        const QSizeF size = m.value(QStringLiteral("size")).toSizeF();
        QString text = QStringLiteral("paint|%1|%2|%3")
                           .arg(m.value(QStringLiteral("paint")).toString())
                           .arg(qint64(size.width()))
                           .arg(qint64(size.height()));
        // The five placement fields are written together or not at all, which lets the reader tell
        // the two forms apart by the number of fields.
        if (m.contains(QStringLiteral("pdf_rect")) && m.contains(QStringLiteral("pdf_page"))) {
            const QRectF r = m.value(QStringLiteral("pdf_rect")).toRectF();
            text += QStringLiteral("|%1|%2|%3|%4|%5")
                        .arg(r.x(), 0, 'f', 6)
                        .arg(r.y(), 0, 'f', 6)
                        .arg(r.width(), 0, 'f', 6)
                        .arg(r.height(), 0, 'f', 6)
                        .arg(m.value(QStringLiteral("pdf_page")).toInt());
        }
        return text;
    }
    if (m.contains(QStringLiteral("audio")))
        return QStringLiteral("audio|%1").arg(m.value(QStringLiteral("audio")).toString());
    return {};
}

QVariantMap mediaOfText(const QString &text)
{
    const QStringList p = text.split(QLatin1Char('|'));
    // split answers at least one part even for an empty text, so at(0) is valid here. Four fields
    // are the least a picture needs.
    if (p.at(0) == QLatin1String("paint") && p.size() > 3) {
        QVariantMap m{{QStringLiteral("paint"), p[1]},
                      {QStringLiteral("size"), QSizeF(p[2].toDouble(), p[3].toDouble())}};
        // Placement needs all nine fields. A text with five to eight still gives the picture and
        // its size, without the page rectangle.
        if (p.size() > 8) {
            m.insert(QStringLiteral("pdf_rect"),
                     QRectF(p[4].toDouble(), p[5].toDouble(), p[6].toDouble(), p[7].toDouble()));
            m.insert(QStringLiteral("pdf_page"), p[8].toInt());
        }
        return m;
    }
    if (p.at(0) == QLatin1String("audio") && p.size() > 1)
        return {{QStringLiteral("audio"), p[1]}};
    return {};
}

std::optional<Line> parseLine(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // Six entries are the minimum; further ones are ignored. An entry that is not a string reads
    // as an empty one.
    if (!doc.isArray() || doc.array().size() <= 5)
        return std::nullopt;
    const QJsonArray a = doc.array();
    Line line;
    line.time = timeOfText(a.at(0).toString());
    // The time is what readStream recognises an activity by, so a line without a readable one is
    // refused as a whole.
    if (!line.time.isValid())
        return std::nullopt;
    line.action = a.at(1).toString();
    line.noteRef = a.at(2).toString();
    line.newtext = a.at(3).toString();
    line.media = a.at(4).toString();
    line.info = a.at(5).toString();
    return line;
}

QString lineText(const Line &line)
{
    const QJsonArray a{timeText(line.time), line.action, line.noteRef,
                       line.newtext,        line.media,  line.info};
    // "<" only stands inside the strings, and as its JSON escape no "<br/>" of a text can end
    // the line where the stream's lines are split.
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact))
        .replace(QLatin1Char('<'), QLatin1String("\\u003c"));
}

namespace {

// Finds the notebook's note whose service guid begins with the reference, ignoring case. An empty
// reference is answered before the search, since as a prefix it would not single out a note. No
// order is requested, so among several matches the store decides which one comes.
QlBookNote *noteOfRef(QlModelTool *tool, const QString &ref, const QString &topicid)
{
    if (ref.isEmpty())
        return nullptr;
    store::FetchRequest request(QlBookNote::entityName());
    request.setPredicateFormat(QStringLiteral("topicid = %@ and evernoteid beginswith[c] %@"),
                               {topicid, ref});
    request.setFetchLimit(1);
    const QList<store::Record *> found = tool->fetchRecords(request);
    return found.isEmpty() ? nullptr : static_cast<QlBookNote *>(found.first());
}

// A value that is not set comes back as an empty string, the form Line uses for an absent field.
QString textOf(const store::Record *r, const char *key)
{
    return const_cast<store::Record *>(r)->valueForKey(QString::fromLatin1(key)).toString();
}

} // namespace

// Turns the lines of a stream note into Activity records in the tool's context and counts them. It
// does not save the context itself. The author comes from the title, not from the lines, so every
// record made in one call has the same author.
int readStream(QlModelTool *tool, const QString &content, const QString &title,
               const QString &topicid)
{
    const QString author = authorOfTitle(title);
    if (author.isEmpty())
        return 0;
    store::Context *ctx = tool->managedObjectContext();
    int made = 0;
    // Strips the en-note wrapper. The answer is empty when the content has none, and then no line
    // parses.
    const QString body = EnmlNoteReader::processENML(content);
    for (const QString &raw : body.split(QStringLiteral("<br/>"))) {
        // The lines were written as ENML text: their quotes and brackets are escaped.
        const QString text = HtmlText::stringByDecodingHTMLEntities(raw.trimmed());
        const std::optional<Line> line = parseLine(text);
        // The empty piece after the last "<br/>" fails to parse and ends here too. An activity
        // already known by time and notebook is left as it is, even if the line differs.
        if (!line || tool->getActivityTopicid(line->time, topicid))
            continue;
        store::Record *a = ctx->insertNewObject(QStringLiteral("Activity"));
        a->setValueForKey(QStringLiteral("action"), line->action);
        a->setValueForKey(QStringLiteral("topicid"), topicid);
        a->setValueForKey(QStringLiteral("author"), author);
        // The note may not exist here; the activity is then still made, without a noteid.
        if (QlBookNote *note = noteOfRef(tool, line->noteRef, topicid))
            a->setValueForKey(QStringLiteral("noteid"), note->noteid());
        if (!line->newtext.isEmpty())
            a->setValueForKey(QStringLiteral("newtext"), line->newtext);
        const QVariantMap media = line->media.isEmpty() ? QVariantMap() : mediaOfText(line->media);
        if (!media.isEmpty())
            a->setValueForKey(QStringLiteral("newmedia"), media);
        if (!line->info.isEmpty())
            a->setValueForKey(QStringLiteral("info"), line->info);
        a->setValueForKey(QStringLiteral("time"), line->time);
        ++made;
    }
    return made;
}

// Builds the whole stream anew from the store, so the result replaces earlier content instead of
// adding to it.
QString streamContent(QlModelTool *tool, const QString &topicid, const QString &author)
{
    store::FetchRequest request(QStringLiteral("Activity"));
    // Review records are activities too, but they travel with the notebook, not in the stream.
    request.setPredicateFormat(
        QStringLiteral("topicid = %@ and author = %@ and action != %@"),
        {topicid, author, QStringLiteral("SpacedRepetition")});
    // The descending order works with the limit: of 620 activities the 500 newest are written and
    // the 120 oldest are left out.
    request.setSortDescriptors({store::SortDescriptor{QStringLiteral("time"), false}});
    request.setFetchLimit(MaxLines);
    QString content = Enml::header();
    for (store::Record *r : tool->fetchRecords(request)) {
        Line line;
        line.time = r->valueForKey(QStringLiteral("time")).toDateTime();
        line.action = textOf(r, "action");
        const QString noteid = textOf(r, "noteid");
        // An activity whose note is gone is still written, with an empty reference. The eight
        // characters are the prefix that noteOfRef searches for.
        if (QlBookNote *note = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid))
            line.noteRef = note->evernoteid().left(8);
        line.newtext = textOf(r, "newtext");
        line.media = mediaText(r->valueForKey(QStringLiteral("newmedia")).toMap());
        line.info = textOf(r, "info");
        // The escaping turns the JSON quotes into "&quot;", which readStream decodes before it
        // parses.
        content += Enml::getENMLText(lineText(line)) + QStringLiteral("<br/>");
    }
    return content + Enml::footer();
}

} // namespace ActivityStream
