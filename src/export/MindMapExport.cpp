// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapExport.h"

#include "ExportNotes.h"
#include "ExportXml.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QUuid>

#include <cmath>

namespace {

const QString kAp = QStringLiteral("http://schemas.mindjet.com/MindManager/Application/2003");
const QString kCor = QStringLiteral("http://schemas.mindjet.com/MindManager/Core/2003");
const QString kDelta = QStringLiteral("http://schemas.mindjet.com/MindManager/Delta/2003");
const QString kPri = QStringLiteral("http://schemas.mindjet.com/MindManager/Primitive/2003");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kCompat = QStringLiteral("http://schemas.mindjet.com/MindManager/UpdateCompatibility/2004");

// The classes that mark which part of a note a paragraph of a topic's notes holds.
const QString kMapTitleClass = QStringLiteral("corvanelle-title");
const QString kMapExcerptClass = QStringLiteral("corvanelle-excerpt");
const QString kMapCommentClass = QStringLiteral("corvanelle-comment");
const QString kMapLinkedClass = QStringLiteral("corvanelle-linked");
const QString kMapQuestionClass = QStringLiteral("corvanelle-question");

QString freshOid()
{
    return QString::fromLatin1(QUuid::createUuid().toRfc4122().toBase64());
}

QString colorText(const QColor &c)
{
    return QStringLiteral("ff") + ExportNotes::hexRgb(c, true);
}

QString number(double v)
{
    return QString::asprintf("%f", v);
}

// The topics' markup is put together as UTF-8, texts and values escaped as the writer escapes
// them, and goes to the writer a tree at a time: a call into the writer for every element and
// text was most of what a topic cost.
void openTag(QByteArray &m, const char *name, const XmlAttributes &attributes = {}, bool empty = false)
{
    m += '<';
    m += name;
    for (const auto &[key, value] : attributes) {
        m += ' ';
        m += key.toLatin1();
        m += "=\"";
        ExportXml::appendAttribute(m, value);
        m += '"';
    }
    m += empty ? "/>" : ">";
}

void emptyTag(QByteArray &m, const char *name, const XmlAttributes &attributes)
{
    openTag(m, name, attributes, true);
}

void closeTag(QByteArray &m, const char *name)
{
    m += "</";
    m += name;
    m += '>';
}

// <name a="v">text</name>
void textTag(QByteArray &m, const char *name, const QString &text, const XmlAttributes &attributes)
{
    openTag(m, name, attributes);
    ExportXml::appendText(m, text);
    closeTag(m, name);
}

void writeTopicTail(QByteArray &m, const char *shape)
{
    m += "<ap:SubTopicShape SubTopicShape=\"";
    m += shape;
    m += "\"/><ap:TopicLayout TopicLayoutHorizontalAlignment=\"urn:mindjet:Left\" "
         "TopicTextAndImagePosition=\"urn:mindjet:TextTopImageBottom\" TopicWidthControl=\"urn:mindjet:AutoWidth\"/>";
}

void writeViewGroup(QByteArray &m)
{
    m += "<ap:TopicViewGroup ViewIndex=\"0\"><ap:Collapsed Collapsed=\"false\"/></ap:TopicViewGroup>";
}

} // namespace

struct MindMapExportOperation::Map
{
    explicit Map(const QString &spoolPath) : pictures(spoolPath) {}
    ExportXml writer;
    Spool pictures; // "bin/..." until the archive is made
    QString bin;
    QSet<QString> stored;                 // picture names already in "bin"
    QHash<QString, QString> oids;         // note id -> its topic's object id
    QList<QPair<QString, QString>> links; // (source note, target note)
    // A topic's link back as the writer writes it, around the note id (see noteLinkMarkup).
    QByteArray linkHead, linkTail;
    QByteArray markup; // the topics not yet handed to the writer
    QString firstError;

    void flush()
    {
        writer.rawUtf8(markup);
        markup.truncate(0);
    }
};

MindMapExportOperation::MindMapExportOperation(QString topicid, QVariantMap config, bool exportLinks)
    : ExportOperation(std::move(topicid), std::move(config)), m_exportLinks(exportLinks)
{}

QString MindMapExportOperation::packageName(const QString &exportName)
{
    return safeStem(exportName);
}

Result<QString> MindMapExportOperation::writeFormat(QlTopic &topic, const QString &workFolder)
{
    const QString name = packageName(topic.topicExportNameWithFocus(onlyFocus()));
    const QString root = workFolder + QStringLiteral("/map");
    Map map(workFolder + QStringLiteral("/pictures.spool"));
    map.bin = root + QStringLiteral("/bin");
    if (auto made = makeFolder(map.bin); !made)
        return made.error();
    // The map program's schema files are its maker's: not shipped, so "xsd" stays empty.
    if (auto made = makeFolder(root + QStringLiteral("/xsd")); !made)
        return made.error();

    if (m_exportLinks)
        noteLinkMarkup(map);
    ExportXml &w = map.writer;
    // The declaration goes first into the writer: the finished text is then not copied behind it.
    w.rawUtf8(QByteArrayView("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"));
    w.startDocument();
    const QString locations = QStringList{kAp, kAp, kCor, kCor, kDelta, kDelta, kPri, kPri}.join(QLatin1Char(' '));
    w.open(QStringLiteral("ap:Map"), {{QStringLiteral("xmlns:ap"), kAp},
                                      {QStringLiteral("xmlns:cor"), kCor},
                                      {QStringLiteral("xmlns:pri"), kPri},
                                      {QStringLiteral("xmlns:xsi"), kXsi},
                                      {QStringLiteral("xsi:schemaLocation"), locations},
                                      {QStringLiteral("Dirty"), QStringLiteral("0000000000000001")}});
    w.empty(QStringLiteral("cor:Custom"), {{QStringLiteral("xmlns:cst0"), kCompat},
                                           {QStringLiteral("Uri"), kCompat},
                                           {QStringLiteral("Index"), QStringLiteral("0")},
                                           {QStringLiteral("cst0:UpdatedCategories"), QStringLiteral("true")},
                                           {QStringLiteral("cst0:UpdatedVisibilityStyle"), QStringLiteral("true")}});
    // Each relationship below is one note's link, in its direction: this program reads the map
    // back with the links as they were, where other maps' relationships link both ways.
    w.empty(QStringLiteral("cor:Custom"), {{QStringLiteral("Uri"), QStringLiteral("corvanelle3app://map/one-way-links")},
                                           {QStringLiteral("Index"), QStringLiteral("1")}});
    w.open(QStringLiteral("ap:OneTopic"));
    const QString centralOid = ExportNotes::uuidBase64(topicid());
    w.open(QStringLiteral("ap:Topic"), {{QStringLiteral("OId"), centralOid.isEmpty() ? freshOid() : centralOid}});
    w.open(QStringLiteral("ap:SubTopics"));
    const QList<QlBookNote *> notes = ExportOrder::gather(tool(), topicid(), onlyFocus());
    const QList<ExportEntry> entries = ExportOrder::arrange(tool(), notes, topic.mindlinks());
    QSet<QString> used{centralOid};
    for (const ExportEntry &e : entries) {
        // Object ids come from the note ids; a note id seen twice or not a UUID gets a fresh one.
        QString oid = ExportNotes::uuidBase64(e.note->noteid());
        if (oid.isEmpty() || used.contains(oid))
            oid = freshOid();
        used.insert(oid);
        map.oids.insert(e.note->noteid(), oid);
    }
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].level == 0) {
            writeTopic(i, entries, map);
            map.flush();
        }
        if (!map.firstError.isEmpty())
            return Error(map.firstError);
    }
    w.close(); // ap:SubTopics

    const QVariantList covers = topic.thumbnails();
    if (!covers.isEmpty()) {
        const QVariant cover = covers.first();
        QImage image = cover.typeId() == QMetaType::QImage ? cover.value<QImage>() : QImage::fromData(cover.toByteArray());
        if (!image.isNull()) {
            Picture picture;
            QBuffer buffer(&picture.png);
            buffer.open(QIODevice::WriteOnly);
            if (image.save(&buffer, "PNG")) {
                picture.name = QString::fromLatin1(QCryptographicHash::hash(picture.png, QCryptographicHash::Md5).toHex());
                picture.size = image.size();
                const QSizeF points = QSizeF(image.size()) / std::max(1.0, image.devicePixelRatio());
                if (!storePicture(picture, map).isEmpty())
                    writeImage(picture.name, points / 5, map);
                map.flush();
            }
        }
    }
    if (!map.firstError.isEmpty())
        return Error(map.firstError);
    writeViewGroup(map.markup);
    map.flush();
    w.open(QStringLiteral("ap:Text"), {{QStringLiteral("PlainText"), topic.title()}});
    w.empty(QStringLiteral("ap:Font"), {{QStringLiteral("Size"), QStringLiteral("20")}});
    w.close();
    writeTopicTail(map.markup, "urn:mindjet:Oval");
    map.flush();
    if (m_exportLinks) {
        const QString label = QCoreApplication::translate("Export", "Open in Corvanelle");
        w.empty(QStringLiteral("ap:Hyperlink"), {{QStringLiteral("Url"), QStringLiteral("corvanelle3app://notebook/") + topicid()},
                                                 {QStringLiteral("Name"), label},
                                                 {QStringLiteral("CachedName"), label}});
    }
    w.close(); // ap:Topic
    w.close(); // ap:OneTopic

    w.open(QStringLiteral("ap:Relationships"));
    for (const auto &[source, target] : std::as_const(map.links)) {
        // Only between topics of this map; each relationship its own id.
        const QString from = map.oids.value(source), to = map.oids.value(target);
        if (from.isEmpty() || to.isEmpty())
            continue;
        w.open(QStringLiteral("ap:Relationship"), {{QStringLiteral("OId"), freshOid()}});
        for (int end = 0; end < 2; ++end) {
            w.open(QStringLiteral("ap:ConnectionGroup"), {{QStringLiteral("Index"), QString::number(end)}});
            w.open(QStringLiteral("ap:Connection"));
            w.empty(QStringLiteral("ap:ObjectReference"), {{QStringLiteral("OIdRef"), end == 0 ? from : to}});
            w.close();
            w.close();
        }
        w.empty(QStringLiteral("ap:RelationshipViewGroup"), {{QStringLiteral("ViewIndex"), QStringLiteral("0")}});
        w.empty(QStringLiteral("ap:AutoRoute"), {{QStringLiteral("AutoRouting"), QStringLiteral("true")}});
        w.close();
    }
    w.close(); // ap:Relationships
    w.close(); // ap:Map
    const QByteArray text = w.finishUtf8();
    if (!w.ok())
        return Error(QObject::tr("The map text could not be written."));
    // The text goes to the archive from memory, not through a file written and read back.
    map.pictures.keep(QStringLiteral("Document.xml"), text);
    const QString zipPath = workFolder + QLatin1Char('/') + name + QStringLiteral(".mmap");
    if (auto zipped = zipPackage(root, zipPath, {QStringLiteral("Document.xml")}, &map.pictures); !zipped)
        return zipped.error();
    return zipPath;
}

void MindMapExportOperation::noteLinkMarkup(Map &map)
{
    // Every topic has the same link but for its note id: written once by the writer with a
    // stand-in for the id, the text around it serves every topic whose id needs no escaping.
    const QString stand = QStringLiteral("NOTEID0STANDIN");
    const QString label = QCoreApplication::translate("Export", "Open note in Corvanelle");
    ExportXml scratch;
    scratch.empty(QStringLiteral("ap:Hyperlink"), {{QStringLiteral("Url"), QStringLiteral("corvanelle3app://note/") + stand},
                                                   {QStringLiteral("Name"), label},
                                                   {QStringLiteral("CachedName"), label}});
    const QByteArray text = scratch.finishUtf8().trimmed();
    const qsizetype at = text.indexOf(stand.toLatin1());
    if (!scratch.ok() || at < 0 || text.indexOf(stand.toLatin1(), at + 1) >= 0)
        return; // each topic's link through the writer
    map.linkHead = text.left(at);
    map.linkTail = text.mid(at + stand.size());
}

bool MindMapExportOperation::plainId(const QString &id)
{
    for (const QChar c : id)
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-'))))
            return false;
    return !id.isEmpty();
}

QString MindMapExportOperation::storePicture(const Picture &picture, Map &map)
{
    if (picture.png.isEmpty())
        return {};
    if (!map.stored.contains(picture.name)) {
        if (auto w = map.pictures.add(QStringLiteral("bin/") + picture.name + QStringLiteral(".png"), picture.png); !w) {
            if (map.firstError.isEmpty())
                map.firstError = w.error().message;
            return {};
        }
        map.stored.insert(picture.name);
    }
    return picture.name;
}

void MindMapExportOperation::writeImage(const QString &name, const QSizeF &size, Map &map)
{
    QByteArray &m = map.markup;
    m += "<ap:OneImage>";
    // A picture may appear on several topics: each image object gets its own id.
    openTag(m, "ap:Image", {{QStringLiteral("OId"), freshOid()}});
    m += "<ap:ImageData ImageType=\"urn:mindjet:PngImage\">";
    textTag(m, "cor:Uri", QStringLiteral("mmarch://bin/%1.png").arg(name), {{QStringLiteral("xsi:nil"), QStringLiteral("false")}});
    m += "</ap:ImageData>";
    emptyTag(m, "ap:ImageSize", {{QStringLiteral("Width"), number(std::floor(size.width()))},
                                 {QStringLiteral("Height"), number(std::floor(size.height()))}});
    m += "</ap:Image></ap:OneImage>";
}

void MindMapExportOperation::writeTopic(int index, const QList<ExportEntry> &entries, Map &map)
{
    QlBookNote *note = entries[index].note;
    const bool textFirst = note->textFirst();
    QByteArray &m = map.markup;
    // Object ids are Base64 (letters, digits, "+", "/" and "="): written as they are.
    m += "<ap:Topic OId=\"";
    m += map.oids.value(note->noteid()).toLatin1();
    m += "\">";
    if (!note->mindlinks().isEmpty() && !note->summary()) {
        const QList<int> children = ExportOrder::children(entries, index);
        if (children.isEmpty()) {
            m += "<ap:SubTopics/>";
        } else {
            m += "<ap:SubTopics>";
            for (int child : children)
                writeTopic(child, entries, map);
            m += "</ap:SubTopics>";
        }
    }
    const QVariantMap first = note->firstImagePart();
    if (!first.isEmpty()) {
        const Picture picture = renderPicture(first);
        if (!storePicture(picture, map).isEmpty())
            writeImage(picture.name, first.value(QStringLiteral("size")).toSizeF() * 0.25, map);
    }
    writeViewGroup(m);
    const QVariant question = note->autoQuestionPart(textFirst);
    if (question.typeId() == QMetaType::QString && !question.toString().isEmpty()) {
        openTag(m, "ap:Text", {{QStringLiteral("PlainText"), QlNoteMarkup::highlightTextPlain(ExportNotes::spaced(question.toString()))}});
        m += "<ap:Font Size=\"20\"/></ap:Text>";
    }
    const QColor color = ExportNotes::exportColor(note);
    const QColor fill = (color.red() == 0 && color.green() == 0 && color.blue() == 0) ? QColor(Qt::white) : color;
    m += "<ap:Color FillColor=\"";
    m += colorText(fill).toLatin1();
    m += "\" LineColor=\"";
    m += colorText(ExportNotes::blend(color, Qt::black)).toLatin1();
    m += "\"/>";
    // A topic whose text is not the note's title gets notes that say which part it is, so
    // that the map read back here gives the note its parts again.
    const QVariant questionIndex = note->autoQuestionIndex();
    const bool textIsTitle = !questionIndex.isValid() || questionIndex.toInt() == 1 ||
                             question.typeId() != QMetaType::QString || question.toString().isEmpty();
    if (note->qaPartCount() > 1 || !textIsTitle)
        writeNotesGroup(note, map);
    m += "<ap:Offset CX=\"180.0\" CY=\"0\"/>";
    writeTopicTail(m, "urn:mindjet:RoundedRectangle");
    if (m_exportLinks) {
        const QString id = note->noteid();
        if (plainId(id) && !map.linkHead.isEmpty()) {
            m += map.linkHead;
            m += id.toLatin1();
            m += map.linkTail;
        } else {
            const QString label = QCoreApplication::translate("Export", "Open note in Corvanelle");
            emptyTag(m, "ap:Hyperlink", {{QStringLiteral("Url"), QStringLiteral("corvanelle3app://note/") + id},
                                         {QStringLiteral("Name"), label},
                                         {QStringLiteral("CachedName"), label}});
        }
    }
    m += "</ap:Topic>";
}

void MindMapExportOperation::writeNotesGroup(QlBookNote *note, Map &map)
{
    QByteArray &m = map.markup;
    const bool textFirst = note->textFirst();
    const QVariant questionIndex = note->autoQuestionIndex();
    const int q = questionIndex.isValid() ? questionIndex.toInt() - 1 : -1;
    QStringList images;
    auto place = [&](const QVariantMap &picture) {
        const QString name = storePicture(renderPicture(picture), map);
        if (name.isEmpty())
            return;
        m += "<img src=\"mmnotes://";
        m += QByteArray::number(images.size());
        m += ".png\"/>";
        images << name;
    };
    m += "<ap:NotesGroup><ap:NotesXhtmlData><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/></head><body>";
    const qsizetype bodyStart = m.size();
    // Each paragraph is marked with the part of the note it holds; the part that is the topic's
    // text leaves an empty paragraph in its place. Other readers show the paragraphs as they are.
    const QVariant question = note->autoQuestionPart(textFirst);
    const bool textQuestion = question.typeId() == QMetaType::QString && !question.toString().isEmpty();
    // The classes are fixed names: the paragraph's tags go as prepared UTF-8 around its text.
    const auto part = [&m](const QString &kind, const QString &text) {
        m += "<p class=\"";
        m += kind.toLatin1();
        m += "\">";
        ExportXml::appendText(m, text);
        m += "</p>";
    };
    const auto questionPlace = [&](const QString &kind) {
        if (textQuestion)
            emptyTag(m, "p", {{QStringLiteral("class"), kind + QLatin1Char(' ') + kMapQuestionClass}});
    };
    if (!note->notetitle().isEmpty() && q != 0)
        part(kMapTitleClass, ExportNotes::spaced(note->notetitle()));
    if (!note->highlight_text().isEmpty() && q != 1)
        part(kMapExcerptClass, note->highlight_text_plain());
    if (q == 1)
        questionPlace(kMapExcerptClass);
    const QVariantMap excerpt = note->highlight_pic(textFirst);
    if (!excerpt.isEmpty() && q != 1)
        place(excerpt);
    const QVariantList comments = note->notes();
    for (int k = 0; k < comments.size(); ++k) {
        if (k == q - 2) {
            questionPlace(kMapCommentClass);
            continue; // the question
        }
        const QVariantMap comment = comments[k].toMap();
        const QVariantMap form = note->transLinkNote(comment, textFirst);
        if (form.contains(QStringLiteral("multiquestionindices")))
            continue;
        const QString type = comment.value(QStringLiteral("type")).toString();
        const QString formType = form.value(QStringLiteral("type")).toString();
        if (form != comment && formType == QLatin1String("LinkNote")) {
            QlBookNote *linked = tool().getNoteFromId(form.value(QStringLiteral("noteid")).toString());
            if (linked && linked->topicid() == note->topicid())
                map.links.append({note->noteid(), linked->noteid()});
            continue;
        }
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            part(kMapCommentClass, comment.value(QStringLiteral("text")).toString());
        } else if (type == QLatin1String("PaintNote")) {
            place(comment);
        } else if (type == QLatin1String("LinkNote")) {
            const QString text = comment.value(QStringLiteral("q_htext")).toString();
            if (!comment.contains(QStringLiteral("q_hpic")) || (textFirst && !text.isEmpty())) {
                if (comment.contains(QStringLiteral("q_htext")))
                    part(kMapLinkedClass, text);
            } else {
                place(comment.value(QStringLiteral("q_hpic")).toMap());
            }
        }
    }
    // A body that stays empty is closed short, as the writer closes an empty element.
    if (m.size() == bodyStart) {
        m.chop(1);
        m += "/>";
    } else {
        m += "</body>";
    }
    m += "</html></ap:NotesXhtmlData>";
    for (int k = 0; k < images.size(); ++k) {
        openTag(m, "ap:NotesData", {{QStringLiteral("Index"), QString::number(k)},
                                    {QStringLiteral("ImageUri"), QStringLiteral("mmnotes://%1.png").arg(k)}});
        textTag(m, "cor:Uri", QStringLiteral("mmarch://bin/%1.png").arg(images[k]), {{QStringLiteral("xsi:nil"), QStringLiteral("false")}});
        m += "</ap:NotesData>";
    }
    m += "</ap:NotesGroup>";
}
