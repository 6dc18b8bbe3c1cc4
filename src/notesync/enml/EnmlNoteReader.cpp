// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EnmlNoteReader.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

namespace {

const auto kCi = QRegularExpression::CaseInsensitiveOption;
const QString kLinkedType = Enml::LinkedNoteType;

// Matches the opening tag, with or without attributes, and the closing one, so removing every
// match unwraps the content. A space or ">" must follow the name, so a longer element name does
// not match.
const QRegularExpression &enNoteTag()
{
    static const QRegularExpression re(QStringLiteral("< *\\/? *en-note(| [^>]*)>"), kCi);
    return re;
}

// An a element whose href begins with the service's note address, up to its "</a>".
const QRegularExpression &noteLinkPattern()
{
    static const QRegularExpression re(
        QStringLiteral("<\\s*a\\s[^>]*?href\\s*=\\s*\"(evernote:\\/\\/\\/view\\/[^\"]*)\"[^>]*>.*?<\\/a>"),
        kCi | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// An empty string counts as unset, but zero and an empty list do not: a page number of 0 is a
// value.
bool isUnset(const QVariant &v)
{
    return !v.isValid() || v.isNull()
           || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Chooses how sameValue compares: as text, as whole numbers (so the text "12" equals the number
// 12), or as the variants themselves for lists and maps.
enum class Kind { Text, Integer, Object };

bool sameValue(const QVariant &a, const QVariant &b, Kind kind)
{
    // Two unset values are equal whatever form they have, so a missing text and "" do not look
    // like a local change.
    if (isUnset(a) || isUnset(b))
        return isUnset(a) && isUnset(b);
    switch (kind) {
    case Kind::Text:
        return a.toString() == b.toString();
    case Kind::Integer:
        return a.toLongLong() == b.toLongLong();
    case Kind::Object:
        return a == b;
    }
    return false;
}

// Reads "x,y,width,height,page": "10,20,100,50,3" gives the rectangle at 10,20 of size 100 by 50
// on page 3. One unreadable number refuses the whole text. Empty rectangles and page 0 pass, so
// callers test for them where they matter.
std::optional<std::pair<QRectF, int>> rectangleOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 5)
        return std::nullopt;
    bool ok[5];
    const double x = parts[0].toDouble(&ok[0]), y = parts[1].toDouble(&ok[1]),
                 w = parts[2].toDouble(&ok[2]), h = parts[3].toDouble(&ok[3]);
    const int page = parts[4].trimmed().toInt(&ok[4]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    return std::make_pair(QRectF(x, y, w, h), page);
}

// Takes seconds since 1970 with a fraction and keeps it to the millisecond: 1.5 becomes 1500 ms.
QDateTime dateOfSeconds(const QVariant &seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds.toDouble() * 1000.0), Qt::UTC);
}

// A note identifier taken from outside: only the identifier shape is accepted.
bool isIdentifier(const QString &id)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return shape.match(id).hasMatch();
}

} // namespace

EnmlNoteReader::EnmlNoteReader(QlModelTool *tool) : m_tool(tool) {}

QString EnmlNoteReader::linkedGuidOfUrl(const QString &url)
{
    static const QString prefix = QStringLiteral("evernote:///view/");
    if (!url.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    const QStringList parts = url.mid(prefix.size()).split(QLatin1Char('/'));
    return parts.size() > 2 ? parts.at(2) : QString();
}

// Takes service content down to the inner markup that applyNote and the activity stream split into
// pieces. The declaration and document type before the first en-note tag go with it; content
// without that tag gives an empty string. `links` may be null; otherwise guids are added in the
// order found, without duplicates.
QString EnmlNoteReader::processENML(const QString &text, QStringList *links)
{
    const QRegularExpressionMatch first = enNoteTag().match(text);
    if (!first.hasMatch())
        return QString(QLatin1String(""));
    QString x = text.mid(first.capturedStart());
    x.remove(enNoteTag());
    static const QRegularExpression hr(QStringLiteral("< *hr *\\/ *>"), kCi);
    // Gives every closed rule one spelling, since applyNote splits on the exact text "<hr/>"; "<hr
    // />" would otherwise not separate two sections.
    x.replace(hr, QStringLiteral("<hr/>"));
    // Collected before the removals below, which take the links out of the text.
    if (links) {
        QRegularExpressionMatchIterator it = noteLinkPattern().globalMatch(x);
        while (it.hasNext()) {
            const QString guid = linkedGuidOfUrl(it.next().captured(1));
            if (!guid.isEmpty() && !links->contains(guid))
                links->append(guid);
        }
    }
    static const QRegularExpression linkLine(
        QStringLiteral("<\\s*div[^>]*>\\s*<\\s*a\\s[^>]*?href\\s*=\\s*\"evernote:\\/\\/\\/view\\/"
                       "[^\"]*\"[^>]*>.*?<\\/div>"),
        kCi | QRegularExpression::DotMatchesEverythingOption);
    // A div that begins with a note link goes as a whole, up to the next "</div>", so that no
    // empty line remains. This must come before the bare links are removed, or the pattern would
    // find no link left in the div.
    x.remove(linkLine);
    x.remove(noteLinkPattern());
    return x;
}

QString EnmlNoteReader::processPlainText(const QString &html)
{
    return QlBookNote::processPlainText(html);
}

// Lists the media elements in document order, duplicates included. Type and hash are searched
// separately, so their order in the tag does not matter. A tag lacking one of them, such as the
// closing "</en-media>", is skipped.
QVariantList EnmlNoteReader::findMedia(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("< *\\/? *en-media(| [^>]*)>"), kCi);
    static const QRegularExpression type(QStringLiteral("type *= *\"(\\w+\\/\\w+)\""), kCi);
    static const QRegularExpression hash(QStringLiteral("hash *= *\"(\\w+)\""), kCi);
    QVariantList items;
    QRegularExpressionMatchIterator it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QString element = it.next().captured(0);
        const QRegularExpressionMatch t = type.match(element);
        const QRegularExpressionMatch h = hash.match(element);
        if (t.hasMatch() && h.hasMatch())
            items.append(QVariantMap{{QStringLiteral("type"), t.captured(1)},
                                     {QStringLiteral("hash"), h.captured(1).toLower()}});
    }
    return items;
}

// Answers, for each rule in the markup, the names of the elements open around it, innermost first.
// For "<div><b>x<hr/>y</b></div>" that is one list: "b", "div". applyNote uses it to close these
// elements at the end of one section and open them again in the next.
QList<QStringList> EnmlNoteReader::getHRParents(const QString &html)
{
    // The lightweight parser knows no HTML entities: the one ENML writers use most is made
    // numeric, other undeclared ones end the walk (the hr elements found so far count).
    QString text = html;
    text.replace(QLatin1String("&nbsp;"), QLatin1String("&#160;"));
    // A fragment may have several top elements, which XML does not allow, so it gets a root; the
    // loop below leaves that root out of the lists.
    QXmlStreamReader reader(QStringLiteral("<root>%1</root>").arg(text));
    QList<QStringList> result;
    QStringList open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (name.compare(QLatin1String("hr"), Qt::CaseInsensitive) == 0) {
                QStringList parents;
                for (qsizetype i = open.size() - 1; i >= 1; --i) // without the root
                    parents.append(open.at(i));
                result.append(parents);
            }
            // The rule itself is pushed as well, because its own end element follows and pops it
            // again.
            open.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty())
                open.removeLast();
        }
    }
    return result;
}

// Bracketed parts go wherever they stand, then the ends are trimmed: "[A] Waves [b]" becomes
// "Waves". A bracket that is never closed stays.
QString EnmlNoteReader::cleanTitle(const QString &title)
{
    static const QRegularExpression brackets(QStringLiteral("\\[[^\\]]*\\]"));
    QString t = title;
    t.remove(brackets);
    return t.trimmed();
}

bool EnmlNoteReader::isHashtagName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Looks at single UTF-16 units, so a character written as a surrogate pair is refused.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    return true;
}

// Reads the stored picture as PNG and nothing else. When the media is missing or does not decode,
// the answer is an invalid size, not 0 by 0.
QSizeF EnmlNoteReader::getImageSize(const QString &hash)
{
    const QByteArray bytes = m_tool->getMediaFromHash(hash);
    if (bytes.isEmpty())
        return {};
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        return {};
    return QSizeF(image.size());
}

// Copies the note's resource bodies into the media store, provided at least one of the listed
// hashes is missing there. The bodies have to be in `full` already; nothing is fetched here.
void EnmlNoteReader::downloadMedia(const QVariantList &media, const Enml::Note &full)
{
    if (m_downloaded)
        return;
    bool missing = false;
    for (const QVariant &item : media)
        if (!m_tool->hasMedia(item.toMap().value(QStringLiteral("hash")).toString()))
            missing = true;
    if (!missing)
        return;
    // The loop below stores every usable resource and not just the missing ones, so one pass also
    // serves the sections still to come and later calls return at once.
    m_downloaded = true;
    for (const Enml::Resource &r : full.resources) {
        // Linked-note archives are not pictures or sound; linkedNotes reads them straight from the
        // resources.
        if (r.mime == kLinkedType || r.body.isEmpty() || r.body.size() > Enml::MaxResourceBytes)
            continue;
        const QString hash = r.hashHex();
        if (!m_tool->hasMedia(hash))
            m_tool->setMediaForHash(r.body, hash);
    }
}

// Makes or updates the notes packed in the archive with this hash and answers one "LinkNote"
// comment for each. The notes land in the owner's context, notebook and group. The list is empty
// when nothing matches or decodes, and applyNote then treats the section as ordinary content.
QList<QVariantMap> EnmlNoteReader::linkedNotes(const QString &hash, const Enml::Note &full,
                                               QlBookNote *owner)
{
    QList<QVariantMap> comments;
    store::Context *context = owner->context();
    for (const Enml::Resource &r : full.resources) {
        if (r.mime != kLinkedType || r.hashHex() != hash)
            continue;
        ::Result<QVariant> decoded = Archive::decodeAs(r.body, Archive::Type::Map);
        if (!decoded.ok())
            continue;
        QVariantMap archive = decoded.value().toMap();
        QString noteid = archive.value(QStringLiteral("noteid")).toString();
        if (noteid.isEmpty())
            continue;
        QlBookNote *linked = m_tool->getNoteFromIdSwitchReference(noteid, false);
        // An identifier of a note elsewhere (another notebook, or the owner itself) is not
        // taken over: the linked note becomes a note of its own under a new identifier.
        if (!isIdentifier(noteid) || owner->noteid() == noteid
            || (linked && linked->topicid() != owner->topicid())) {
            linked = nullptr;
            noteid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        }
        // The archive is corrected before it is applied, so the identifiers it carries agree with
        // those of the record.
        archive.insert(QStringLiteral("noteid"), noteid);
        archive.insert(QStringLiteral("topicid"), owner->topicid());
        // A note found in the owner's own notebook is updated in place, so reading the same
        // service note again makes no second copy of it.
        if (!linked) {
            linked = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
            if (!linked)
                continue;
            linked->setNoteid(noteid);
            linked->setTopicid(owner->topicid());
        }
        linked->setJsonDataLastSync(Archive::encode(archive), nullptr);
        // Set after the archive is applied, because the archive may name another group than the
        // owner the note now hangs on.
        linked->setTopicid(owner->topicid());
        linked->setGroupnoteid(owner->noteid());
        linked->updateMediaList();
        QVariantMap c{{QStringLiteral("noteid"), linked->noteid()},
                      {QStringLiteral("type"), QStringLiteral("LinkNote")}};
        if (!linked->highlight_text().isEmpty())
            c.insert(QStringLiteral("q_htext"), linked->highlight_text());
        if (!linked->highlight_pic().isEmpty())
            c.insert(QStringLiteral("q_hpic"), linked->highlight_pic());
        comments.append(c);
    }
    return comments;
}

// Merges a service note into the local note `p`. `s` is the state at the last exchange, null when
// there was none, and `d` is the note's application data. Example: with "a" in `s` for a text
// field, a local "a" gives way to the service's "b", but a local "c" stays. Fields are judged one
// by one, so both sides can contribute to one note.
EnmlNoteReader::Result EnmlNoteReader::applyNote(QlBookNote *p, store::Record *s,
                                                 const QVariantMap &d, const Enml::Note &full,
                                                 const QString &notebookBook)
{
    Result result;
    // The service's value is taken where nothing was changed here since the last exchange.
    auto unchanged = [p, s](const QString &key, Kind kind) {
        return !s || sameValue(p->valueForKey(key), s->valueForKey(key), kind);
    };
    // A value the service does not send counts as cleared: an unchanged local field is then
    // emptied, not kept.
    auto take = [p, &unchanged](const QString &key, const QVariant &value, Kind kind) {
        if (unchanged(key, kind))
            p->setValueForKey(key, isUnset(value) ? QVariant() : value);
    };

    QString bookmd5 = d.value(QStringLiteral("bookmd5")).toString();
    if (bookmd5.isEmpty())
        bookmd5 = notebookBook;
    // The document is set without asking for local changes; the notebook's document stands in when
    // the note names none.
    p->setBookmd5(bookmd5);

    take(QStringLiteral("groupnoteid"), d.value(QStringLiteral("groupnoteid")), Kind::Text);
    for (const char *key : {"startpage", "endpage"})
        take(QString::fromLatin1(key), d.value(QString::fromLatin1(key)), Kind::Integer);
    for (const char *key : {"startpos", "endpos", "mindpos"})
        take(QString::fromLatin1(key), d.value(QString::fromLatin1(key)), Kind::Text);
    {
        const QString key = QStringLiteral("highlight_style");
        const bool bothMissing = s && isUnset(p->valueForKey(key)) && isUnset(s->valueForKey(key));
        // When the style was unset at the last exchange and still is, it stays unset even if the
        // service now sends one.
        if (!bothMissing)
            take(key, d.value(key), Kind::Text);
    }

    // Selection rectangles belong to the excerpt picture and are stored with it further down, so
    // they are gathered under the same condition. Those with no area or with page 0 are left out.
    QVariantList selections;
    if (unchanged(QStringLiteral("highlight_pic"), Kind::Object)) {
        for (const QVariant &v : d.value(QStringLiteral("highlight_selLst")).toList()) {
            const auto r = rectangleOf(v.toString());
            if (r && !r->first.isEmpty() && r->second != 0)
                selections.append(QVariantMap{{QStringLiteral("rect"), r->first},
                                              {QStringLiteral("pageNo"), r->second}});
        }
    }

    // Notes without application data carry the service's own times, not 1970.
    const QVariant highlightDate = d.value(QStringLiteral("highlight_date"));
    const QVariant noteDate = d.value(QStringLiteral("note_date"));
    // Both dates are taken without a test for local changes. If neither source has a time, the
    // local one stays.
    if (!isUnset(highlightDate))
        p->setHighlight_date(dateOfSeconds(highlightDate));
    else if (full.created > 0)
        p->setHighlight_date(QDateTime::fromMSecsSinceEpoch(full.created, Qt::UTC));
    if (!isUnset(noteDate))
        p->setNote_date(dateOfSeconds(noteDate));
    else if (full.updated > 0)
        p->setNote_date(QDateTime::fromMSecsSinceEpoch(full.updated, Qt::UTC));

    const QString body = processENML(full.content, &result.links);
    // A body with n separators gives n+1 sections, and `parents` describes the separators between
    // them. It can be shorter when the markup stops parsing, which is why each use checks the
    // index.
    const QStringList sections = body.split(QStringLiteral("<hr/>"));
    const QList<QStringList> parents = getHRParents(body);

    const QString title = cleanTitle(full.title);
    // The title is taken on a first exchange, when it was not changed here, or when both the old
    // and the local one are empty. titleTaken passes that decision on to the caller.
    if (!s || (s->valueForKey(QStringLiteral("notetitle")).toString().isEmpty()
               && p->notetitle().isEmpty())
        || unchanged(QStringLiteral("notetitle"), Kind::Text)) {
        p->setNotetitle(title);
        result.titleTaken = true;
    }

    const QVariantMap rectmap = d.value(QStringLiteral("rectmap")).toMap();
    const bool hasRectmap = d.contains(QStringLiteral("rectmap"));
    const QVariantList handlist = d.value(QStringLiteral("handlist")).toList();
    const QVariantMap sizemap = d.value(QStringLiteral("htmlsizemap")).toMap();
    // Read after startpage was merged above, so it reflects the merged value. With a start page
    // the first section is the excerpt; without one it is a comment like the rest.
    const bool excerptNote = !isUnset(p->startpage());
    // The map is keyed by the first eight characters of a hash. A hash it does not hold reads as
    // an empty text and so gives no rectangle.
    auto rectOfHash = [&rectmap](const QString &hash) {
        return rectangleOf(rectmap.value(hash.left(8)).toString());
    };

    static const QRegularExpression caption(
        QStringLiteral("\\[----[^\\]]*----\\](\\s*<\\s*br\\s*\\/?\\s*>)?"));
    static const QRegularExpression styledPattern(QStringLiteral("<\\w+ +style *=[^>]+>"), kCi);

    QVariantList comments;
    QVariantList highlightList;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        QString h = sections.at(i);
        h.remove(caption);
        QString trimmed = h.trimmed();
        bool cut = false;
        // A separator is written "<div><hr/></div>". Splitting at the rule leaves "<div>" at the
        // end of one section and "</div>" at the start of the next; both leftovers are cut here.
        if (trimmed.size() > 5 && trimmed.startsWith(QLatin1String("</div>"), Qt::CaseInsensitive)) {
            trimmed = trimmed.mid(6);
            cut = true;
        }
        if (trimmed.size() > 4 && trimmed.endsWith(QLatin1String("<div>"), Qt::CaseInsensitive)) {
            trimmed.chop(5);
            cut = true;
        }
        if (cut)
            h = trimmed;
        // Elements that span a rule are closed here and opened again below, so each section can
        // stand alone: "<b>x<hr/>y</b>" becomes "<b>x</b>" and "<b>y</b>". The opened tags have
        // the name only, not the attributes.
        if (i + 1 < sections.size() && i < parents.size())
            for (const QString &name : parents.at(i))
                h += QStringLiteral("</%1>").arg(name);
        // The innermost name comes first and each one is put in front of the last, so the
        // outermost ends up leftmost.
        if (i > 0 && i - 1 < parents.size())
            for (const QString &name : parents.at(i - 1))
                h.prepend(QStringLiteral("<%1>").arg(name));
        const QString t = processPlainText(h).trimmed();

        if (i == 0 && excerptNote) {
            // An excerpt without text does not clear the local text.
            if (!t.isEmpty())
                take(QStringLiteral("highlight_text"), t, Kind::Text);
            const QVariantList media = findMedia(h);
            // The bodies must be in the store before getImageSize can measure them.
            downloadMedia(media, full);
            bool pictureSeen = false;
            for (const QVariant &v : media) {
                const QVariantMap item = v.toMap();
                const QString hash = item.value(QStringLiteral("hash")).toString();
                const auto r = rectOfHash(hash);
                // A picture with a usable rectangle on a page is one of several highlights. Of the
                // others, the first PNG becomes the excerpt picture and the rest are passed over.
                if (hasRectmap && r && !r->first.isEmpty() && r->second != 0) {
                    highlightList.append(QVariantMap{{QStringLiteral("paint"), hash},
                                                     {QStringLiteral("size"), getImageSize(hash)},
                                                     {QStringLiteral("pdf_rect"), r->first},
                                                     {QStringLiteral("pdf_page"), r->second}});
                } else if (!pictureSeen
                           && item.value(QStringLiteral("type")).toString() == QLatin1String("image/png")) {
                    pictureSeen = true;
                    if (unchanged(QStringLiteral("highlight_pic"), Kind::Object)) {
                        QVariantMap pic{{QStringLiteral("paint"), hash},
                                        {QStringLiteral("size"), getImageSize(hash)}};
                        if (!selections.isEmpty())
                            pic.insert(QStringLiteral("selLst"), selections);
                        p->setHighlight_pic(pic);
                    }
                }
            }
            // An empty list is stored too, so highlights removed on the service disappear here.
            if (unchanged(QStringLiteral("highlights"), Kind::Object))
                p->setHighlights(highlightList);
            continue;
        }

        const bool styled = styledPattern.match(h).hasMatch();
        // Sizes of rich comments are keyed by the MD5 of their plain text, so the key must be made
        // from the trimmed `t`. A recorded size marks the section as rich even if it has no style
        // or media.
        const QVariant size = sizemap.value(Enml::md5HexOfText(t));
        QVariantList media = findMedia(h);
        downloadMedia(media, full);
        if (media.isEmpty() && !size.isValid() && !styled) {
            if (!t.isEmpty())
                comments.append(QVariantMap{{QStringLiteral("text"), t},
                                            {QStringLiteral("type"), QStringLiteral("TextNote")}});
            continue;
        }
        if (!media.isEmpty()
            && media.first().toMap().value(QStringLiteral("type")).toString() == kLinkedType) {
            const QList<QVariantMap> linked = linkedNotes(
                media.first().toMap().value(QStringLiteral("hash")).toString(), full, p);
            for (const QVariantMap &c : linked)
                comments.append(c);
            // Falls through when no archive could be read, so the section is kept as a rich
            // comment.
            if (!linked.isEmpty())
                continue;
        }
        // Media without any text may be a picture or sound comment; with text beside it the
        // section stays rich text.
        if (!media.isEmpty() && t.isEmpty()) {
            QVariantMap m = media.first().toMap();
            const QString type = m.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("image/jpeg")) {
                QImage image;
                if (image.loadFromData(m_tool->getMediaFromHash(m.value(QStringLiteral("hash")).toString()))) {
                    // Wide pictures are reduced in proportion: 2048 by 1536 becomes 1024 by 768.
                    // Narrower ones keep their size and change format only.
                    if (image.width() > 1024)
                        image = image.scaledToWidth(1024, Qt::SmoothTransformation);
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    image.save(&buffer, "PNG");
                    // The new bytes have a new hash, so they are stored under it, and `m` and the
                    // media list are changed to name the PNG. getImageSize could not read the
                    // JPEG.
                    const QString pngHash = QlDocIdentity::dataMD5(png);
                    if (!m_tool->hasMedia(pngHash))
                        m_tool->setMediaForHash(png, pngHash);
                    m = QVariantMap{{QStringLiteral("type"), QStringLiteral("image/png")},
                                    {QStringLiteral("hash"), pngHash}};
                    media[0] = m;
                }
            }
            const QString mime = m.value(QStringLiteral("type")).toString();
            const QString hash = m.value(QStringLiteral("hash")).toString();
            // A rectangle map allows a second picture, stored as "paintPdfAll" below. Without the
            // map, two pictures make a rich comment.
            if (mime == QLatin1String("image/png")
                && ((hasRectmap && (media.size() == 1 || media.size() == 2))
                    || (!hasRectmap && media.size() == 1))) {
                QVariantMap c{{QStringLiteral("paint"), hash},
                              {QStringLiteral("type"), QStringLiteral("PaintNote")},
                              {QStringLiteral("size"), getImageSize(hash)}};
                // A rectangle with page 0 is kept here, just without the page, unlike in the
                // excerpt above.
                if (const auto r = rectOfHash(hash); r && !r->first.isEmpty()) {
                    c.insert(QStringLiteral("pdf_rect"), r->first);
                    if (r->second != 0)
                        c.insert(QStringLiteral("pdf_page"), r->second);
                }
                if (hasRectmap && media.size() == 2) {
                    const QString all = media.at(1).toMap().value(QStringLiteral("hash")).toString();
                    c.insert(QStringLiteral("paintPdfAll"), all);
                    c.insert(QStringLiteral("sizePdfAll"), getImageSize(all));
                }
                // The hand list holds the same eight-character hash prefixes as the rectangle map.
                if (handlist.contains(hash.left(8)))
                    c.insert(QStringLiteral("hand"), true);
                comments.append(c);
                continue;
            }
            if (media.size() == 1
                && (mime == QLatin1String("audio/mpeg") || mime == QLatin1String("audio/mp4")
                    || mime == QLatin1String("audio/wav"))) {
                QVariantMap c{{QStringLiteral("audio"), hash},
                              {QStringLiteral("type"), QStringLiteral("AudioNote")}};
                // MPEG and MP4 sound each set a flag of their own; WAV sets none.
                if (mime == QLatin1String("audio/mpeg"))
                    c.insert(QStringLiteral("mp3"), true);
                else if (mime == QLatin1String("audio/mp4"))
                    c.insert(QStringLiteral("compressed"), true);
                comments.append(c);
                continue;
            }
        }
        // Whatever matched no simpler form is kept as rich text, with its plain text beside it. A
        // section with neither text nor media is dropped.
        if (!t.isEmpty() || !media.isEmpty()) {
            // The markup came from outside and is reduced before it is stored. If nothing is left
            // of it, the escaped plain text takes its place.
            QString html = Enml::reduceToNoteMarkup(h);
            if (html.isEmpty())
                html = Enml::getENMLText(t);
            QVariantMap c{{QStringLiteral("text"), t},
                          {QStringLiteral("type"), QStringLiteral("HtmlNote")},
                          {QStringLiteral("html"), html},
                          {QStringLiteral("medialst"), media}};
            if (size.isValid())
                c.insert(QStringLiteral("htmlSize"), size);
            comments.append(c);
        }
    }

    // The comments are replaced as one list or not at all: one local change to them since the last
    // exchange keeps the whole local list.
    if (unchanged(QStringLiteral("notes"), Kind::Object))
        p->setNotesAndUpdateMediaList(comments);
    return result;
}

// Gathers the recognised text of the note's resources. `text` and `indexes` have one entry for
// each resource with a recognition document, in the same order and joined by line feeds; `found`
// stays false when there is none.
EnmlNoteReader::Recognition EnmlNoteReader::recognitionOf(const Enml::Note &full)
{
    static const QRegularExpression declaration(QStringLiteral("< *\\?xml [^>]+>"), kCi);
    static const QRegularExpression doctype(QStringLiteral("< *!DOCTYPE [^>]+>"), kCi);
    Recognition out;
    QStringList texts;
    QList<QByteArray> documents;
    for (const Enml::Resource &r : full.resources) {
        QString xml = QString::fromUtf8(r.recognition);
        if (xml.trimmed().isEmpty())
            continue;
        // The documents are joined into one text at the end, and a declaration or document type
        // may stand only at the start of a document.
        xml.remove(declaration);
        xml.remove(doctype);
        // Slot n gathers the n-th reading of every item. Items with the readings "cat", "cut" and
        // "dog", "dig" fill two slots, "catdog" and "cutdig", and the text becomes "catdogcutdig".
        QString alternatives[5];
        QXmlStreamReader reader(xml);
        int depth = 0, child = -1;
        QString current;
        // The loop also ends at a parse error; what was gathered up to there is used.
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++depth;
                // Depth 1 is the root, depth 2 an item and depth 3 one of its readings, so the
                // count of readings starts again with each item.
                if (depth == 2)
                    child = -1;
                else if (depth == 3) {
                    ++child;
                    current.clear();
                }
            } else if (token == QXmlStreamReader::Characters && depth >= 3) {
                current += reader.text();
            } else if (token == QXmlStreamReader::EndElement) {
                // Readings after the fifth are read over but not kept.
                if (depth == 3 && child >= 0 && child < 5)
                    alternatives[child] += current;
                --depth;
            }
        }
        QString text;
        for (const QString &a : alternatives)
            text += a;
        texts.append(text);
        documents.append(xml.toUtf8());
        // The highest number among the resources that have a recognition document; the others do
        // not count.
        out.updateSequenceNum = std::max(out.updateSequenceNum, r.updateSequenceNum);
        out.found = true;
    }
    out.text = texts.join(QLatin1Char('\n'));
    out.indexes = documents.join('\n');
    return out;
}
