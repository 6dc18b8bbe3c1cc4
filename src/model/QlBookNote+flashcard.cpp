// SPDX-License-Identifier: AGPL-3.0-or-later
// Filling a flashcard from its source note: the card points back to the source through
// `evernoteid`, and each chosen part (1 title, 2 excerpt, 3 + k comment k) becomes a part note
// linked from the card or a copied comment. The mask map carries the user's cloze masks over
// a re-copy; the content hashes in the card's options tell an unedited card from an edited one.
#include "QlBookNote.h"
#include "QlModelKeys_p.h"

#include "QlAppServices.h"
#include "QlDocIdentity.h"
#include "QlModelToolApi.h"
#include "QlNoteMarkup.h"

#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>

namespace {

using modelkeys::kType;
using modelkeys::kText;
using modelkeys::kRtf;
using modelkeys::kNoteid;
using modelkeys::kLinkNote;
using modelkeys::kPaint;
// Mask rectangles sit under this key in a picture dictionary; the mask map carries the same list
// under the picture's media hash.
const QString kMaskRects = QStringLiteral("maskRects");
using modelkeys::kQText;
using modelkeys::kQPic;

// The key of a text in the mask map: markup removed, then trimmed.
QString maskKey(const QString &text)
{
    // Masked and unmasked forms of a text lead to the same key, so the masked text of an old card
    // can be found again from the plain text of the source.
    return QlNoteMarkup::highlightTextPlain(text).trimmed();
}

bool hasCloze(const QString &text)
{
    // No result and an empty list of ranges both count as having no cloze.
    const std::optional<QList<TextRange>> ranges = QlNoteMarkup::highlightTextRanges(text);
    return ranges && !ranges->isEmpty();
}

// A value of another type counts as an empty list, so callers need no more than an isEmpty() test
// to know whether there are masks.
QVariantList nonEmptyList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// What one part of the source becomes when it is not copied as a comment.
struct PartContent
{
    // The kind tells which fields count: Text uses text and rtf, Note uses note, Picture uses
    // picture. A part left at None is dropped.
    enum Kind { None, Text, Note, Picture } kind = None;
    QString text;
    QByteArray rtf;
    // Not owned: it points to the source itself or to a linked note obtained from the tool.
    QlBookNote *note = nullptr;
    QVariantMap picture;
};

// A picture part always names a media record: one without its own gets a blank image.
QVariantMap picturePart(QVariantMap picture, const QVariantMap &maskMap, QlModelToolApi *tool)
{
    // A PaintNote comment is passed in whole, and its type has no place in an excerpt picture.
    picture.remove(kType);
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    if (!picture.contains(kPaint)) {
        // A QImage with a zero side is null and cannot be saved, so each side is at least 1: a
        // missing size gives 1 x 1, and 120.4 x 80 gives 120 x 80.
        QImage blank(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())),
                     QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels. Filling it makes blanks of equal size equal in
        // content, so they share one hash and one media record.
        blank.fill(Qt::transparent);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blank.save(&buffer, "PNG");
        const QString hash = QlDocIdentity::dataMD5(png);
        if (tool)
            tool->setMediaForHash(png, hash);
        picture.insert(kPaint, hash);
    }
    // Replaces any selection the picture came with by one that covers it whole. For 200 x 100,
    // imgRect is (0, 0, 200, 100) and rect has the same size at (10000, 10000).
    picture.insert(QStringLiteral("selLst"),
                   QVariantList{QVariantMap{
                       {QStringLiteral("imgRect"), QRectF(0, 0, size.width(), size.height())},
                       {QStringLiteral("rect"),
                        QRectF(10000, 10000, size.width(), size.height())},
                       {QStringLiteral("pageNo"), 1},
                       {QStringLiteral("rotation"), 0}}});
    // Looked up after the hash is settled, because the hash is the key for picture masks in the
    // map.
    const QVariantList masks = nonEmptyList(maskMap.value(picture.value(kPaint).toString()));
    if (!masks.isEmpty())
        picture.insert(kMaskRects, masks);
    return picture;
}

// Writes the parts of the source named by the indices onto the card.
const QStringList &clearedOnCards()
{
    // cardOverwrittenKeys() is built on this list too, so a key added here is both cleared on the
    // card and reported as overwritten. The comments are missing because copyCardParts resets them
    // with setNotes.
    static const QStringList keys{
        QStringLiteral("groupnoteid"),    QStringLiteral("mindpos"),
        QStringLiteral("mindclose"),      QStringLiteral("mindlinks"),
        QStringLiteral("notetitle"),      QStringLiteral("highlights"),
        QStringLiteral("highlight_pic"),  QStringLiteral("highlight_text"),
        QStringLiteral("notes_text"),     QStringLiteral("media_list"),
        QStringLiteral("recognize_text"), QStringLiteral("recognize_media")};
    return keys;
}

// First resets the card, then handles the indices in the order given, then stores the content
// hash. A part either goes into the card's comments as a copy or becomes a new note that is merged
// into the card. `automatic` decides whether autoContentHash is written as well.
void copyCardParts(QlBookNote &source, QlBookNote *card, const QVariantList &indices,
                   const QVariantMap &maskMap, bool automatic)
{
    if (!card)
        return;
    if (card == &source) {
        // Nothing is copied onto the note itself; a copy made on its own still marks it.
        if (automatic) {
            QVariantMap opts = card->options();
            opts.insert(QStringLiteral("autoContentHash"), card->contentHash());
            card->setOptions(opts);
        }
        return;
    }
    // Read before setZindex and setFlashcard and put back after them, so the card keeps its flag
    // whatever those setters do.
    const bool flagged = card->flagged();
    card->setZindex(0);
    card->setFlashcard(true);
    card->setFlagged(flagged);
    card->setTextFirst(source.textFirst());

    card->setEvernoteid(source.noteid());
    // A value the card does not hold needs no clearing (a card cloned fresh holds none).
    for (const QString &key : clearedOnCards())
        if (!card->primitiveValue(key).isNull())
            card->setValueForKey(key, QVariant());
    // The loop below appends to the card's comments, so the old ones have to be gone before it
    // starts. Masks worth keeping must already be in maskMap by then.
    card->setNotes({});
    card->setHighlight_style(source.highlight_style());
    // One moment serves both dates. A highlight date that is already valid stays, so a re-copy
    // renews note_date but not the date of the first copy.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    card->setNote_date(now);
    if (!card->highlight_date().isValid())
        card->setHighlight_date(now);
    card->setBookmd5(source.bookmd5());
    card->setStartpos(QString());
    card->setEndpos(QString());
    card->setStartpage({});
    card->setEndpage({});

    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(source.context());
    // Indices count through the source's comments as they are at this point, not through those of
    // the card, which grow during the loop.
    const QVariantList comments = source.notes();
    static const QRegularExpression link(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));

    for (const QVariant &indexValue : indices) {
        // Index 5 means comments.at(2), the third comment; with two comments it is past the end
        // and skipped. A value that is not a number becomes 0 and is skipped as well.
        const qint64 p = indexValue.toLongLong();
        PartContent part;
        QVariantMap copied;
        if (p == 1) {
            part.kind = PartContent::Text;
            part.text = source.notetitle();
        } else if (p == 2) {
            part.kind = PartContent::Note;
            part.note = &source;
        } else if (p >= 3) {
            if (p - 3 >= comments.size())
                continue;
            const QVariantMap c = comments.at(int(p - 3)).toMap();
            if (c.contains(QStringLiteral("multiquestionindices")))
                continue;
            const QString type = c.value(kType).toString();
            // The linked note is preferred because it holds the current excerpt. If it cannot be
            // found, the copy kept in the comment is used, text before picture. With neither, the
            // kind stays None and the part is dropped.
            if (type == kLinkNote) {
                QlBookNote *linked =
                    tool ? tool->getNoteFromId(c.value(kNoteid).toString()) : nullptr;
                if (linked) {
                    part.kind = PartContent::Note;
                    part.note = linked;
                } else if (c.contains(kQText)) {
                    part.kind = PartContent::Text;
                    part.text = c.value(kQText).toString();
                    part.rtf = c.value(kRtf).toByteArray();
                } else if (c.contains(kQPic)) {
                    part.kind = PartContent::Picture;
                    part.picture = c.value(kQPic).toMap();
                }
            } else if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
                QString text = c.value(kText).toString();
                // The older scheme is rewritten first so that the test below has one form to look
                // for. Addresses already in the current scheme do not contain the older one and
                // stay unchanged.
                text.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
                // A text with the app's scheme is copied as a comment if it holds a full note
                // link. Without the scheme it is copied if it has both html and a tag. Everything
                // else, such as a plain "abc", becomes a text part of its own.
                if (text.contains(QLatin1String("corvanelle3app://"))
                        ? link.match(text).hasMatch()
                        : (c.contains(QStringLiteral("html")) && c.contains(QStringLiteral("tag")))) {
                    copied = c;
                    if (c.value(kText).typeId() == QMetaType::QString)
                        copied.insert(kText, text); // the link in the current scheme
                } else {
                    part.kind = PartContent::Text;
                    part.text = text;
                    part.rtf = c.value(kRtf).toByteArray();
                }
            } else if (type == QLatin1String("PaintNote")) {
                part.kind = PartContent::Picture;
                part.picture = c;
            } else if (type == QLatin1String("AudioNote")) {
                copied = c;
            } else {
                continue;
            }
        } else {
            continue;
        }

        // The part number is stored with the copy, so it can be traced back to its place in the
        // source. The list is read from the card again each time because earlier parts may have
        // added to it.
        if (!copied.isEmpty()) {
            copied.insert(QStringLiteral("questionIndex"), p);
            QVariantList list = card->notes();
            list << copied;
            card->setNotesAndUpdateMediaList(list);
            continue;
        }
        if (part.kind == PartContent::None || !source.context())
            continue;

        // The part note is created in the source's context, with the same entity as the source. If
        // the new object is not a QlBookNote the part is skipped.
        auto *partNote = dynamic_cast<QlBookNote *>(source.context()->insertNewObject(source.entityName()));
        if (!partNote)
            continue;
        // The id is set before the merge because LinkNote comments refer to their note by noteid.
        partNote->setNoteid(QlAppServices::instance().GetUUID());
        partNote->setNote_date(card->note_date());
        partNote->setHighlight_date(card->note_date());
        partNote->setHighlight_style(card->highlight_style());
        partNote->setTopicid(card->topicid());
        partNote->setBookmd5(card->bookmd5());
        if (part.kind == PartContent::Text) {
            partNote->setHighlight_text(part.text);
            // The map yields the text with its cloze marks for the same plain text. If the source
            // text has changed since, the key no longer matches and the new text stays unmasked.
            const QString masked = maskMap.value(maskKey(part.text)).toString();
            if (!masked.isEmpty())
                partNote->setHighlight_text(masked);
            if (!part.rtf.isEmpty()) {
                // Rich text that cannot be read is left out; the plain text set above remains.
                Result<AttributedString> rich = Rtf::read(part.rtf);
                if (rich.ok())
                    partNote->setHighlight_text_rtf(rich.value());
            }
        } else if (part.kind == PartContent::Note) {
            QlBookNote *from = part.note;
            partNote->setHighlights(from->highlights());
            partNote->setHighlight_pic(from->highlight_pic());
            partNote->setHighlight_text(from->highlight_text());
            const AttributedString rich = from->highlight_text_rtf();
            if (!rich.isEmpty())
                partNote->setHighlight_text_rtf(rich);
            partNote->setStartpage(from->startpage());
            partNote->setEndpage(from->endpage());
            partNote->setStartpos(from->startpos());
            partNote->setEndpos(from->endpos());
            // Replaces the card's document set above, since the pages and positions just copied
            // refer to the document of this note.
            partNote->setBookmd5(from->bookmd5());
            const QString masked = maskMap.value(maskKey(from->highlight_text())).toString();
            if (!masked.isEmpty())
                partNote->setHighlight_text(masked);
            // highlight_pic() is held here as a copy, so the masks take effect once the dictionary
            // is set again. A picture without a media hash has no key to look up.
            QVariantMap pic = partNote->highlight_pic();
            if (pic.contains(kPaint)) {
                const QVariantList masks = nonEmptyList(maskMap.value(pic.value(kPaint).toString()));
                if (!masks.isEmpty()) {
                    pic.insert(kMaskRects, masks);
                    partNote->setHighlight_pic(pic);
                }
            }
        } else {
            partNote->setHighlight_pic(picturePart(part.picture, maskMap, tool.get()));
        }
        // The part note exists only to be merged into the card.
        card->addNoteLinkQuestionIndex(partNote, int(p), true);
    }

    QVariantMap opts = card->options();
    // Taken after all parts are in place, so it describes the finished card. An earlier hash would
    // make an untouched card look edited.
    const QString hash = card->contentHash();
    opts.insert(QStringLiteral("contentHash"), hash);
    opts.insert(QStringLiteral("contentDate"), source.note_date());
    // A copy made on its own marks the card with the same hash, in the same write of its options.
    if (automatic)
        opts.insert(QStringLiteral("autoContentHash"), hash);
    card->setOptions(opts);
}

} // namespace

// Has to follow copyCardParts: a value that it starts to clear must be added to one of the two
// lists. The place in the document is listed separately because it is reset by setters of its own.
const QStringList &QlBookNote::cardOverwrittenKeys()
{
    // The cleared values, then those set anew: comments, place in the document.
    static const QStringList keys = clearedOnCards()
        + QStringList{QStringLiteral("notes"), QStringLiteral("startpos"), QStringLiteral("endpos"),
                      QStringLiteral("startpage"), QStringLiteral("endpage")};
    return keys;
}

// For parts chosen by the caller. autoContentHash is not written, so one already in the card's
// options keeps its old value.
void QlBookNote::copyToFlashcardIndicesMaskMap(QlBookNote *card, const QVariantList &indices,
                                               const QVariantMap &maskMap)
{
    copyCardParts(*this, card, indices, maskMap, false);
}

void QlBookNote::copyToFlashcardMaskMap(QlBookNote *card, const QVariantMap &maskMap)
{
    if (!card)
        return;
    // A single part is copied: the note's own question index if it is set and there is no complex
    // question, otherwise the automatic one. Index 4, for example, copies the second comment.
    qint64 index = questionIndex();
    if (index == 0 || !complexQuestion().isEmpty())
        index = autoQuestionIndex().toLongLong();
    copyCardParts(*this, card, {index}, maskMap, true);
}

void QlBookNote::copyToFlashcardNewMaskMap(QlBookNote *card, const QVariantMap &maskMap)
{
    if (!card)
        return;
    if (!UserDefaults::standardUserDefaults()->boolForKey(
            QStringLiteral("quillon_allnoteasquestion"))) {
        copyToFlashcardMaskMap(card, maskMap);
        return;
    }
    QVariantList indices;
    // Comment k has index 3 + k, so the last index is the number of comments plus 2. Two comments
    // give 1, 2, 3, 4: title, excerpt and both comments. Without comments 1 and 2 remain.
    const qint64 last = notes().size() + 2;
    for (qint64 i = 1; i <= last; ++i)
        indices << i;
    copyCardParts(*this, card, indices, maskMap, true);
}

// Gathers the user's masks from a card in the form copyCardParts expects. It has to be called
// before a re-copy, which empties the comments read here. A note that is not a flashcard gives an
// invalid value, a card without masks an empty map.
QVariant QlBookNote::maskMap()
{
    if (!flashcard())
        return {};
    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context());
    QVariantMap map;
    for (const QVariant &v : notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() != kLinkNote)
            continue;
        const QString text = c.value(kQText).toString();
        if (hasCloze(text))
            map.insert(maskKey(text), text);
        if (!c.contains(kQPic) || !tool)
            continue;
        const QString hash = c.value(kQPic).toMap().value(kPaint).toString();
        QlBookNote *linked = tool->getNoteFromId(c.value(kNoteid).toString());
        if (!linked || hash.isEmpty())
            continue;
        // The hash comes from the comment but the rectangles from the linked note's own picture,
        // so masks are found where they were set even if the comment's copy lacks them.
        const QVariantList masks = nonEmptyList(linked->highlight_pic().value(kMaskRects));
        if (!masks.isEmpty())
            map.insert(hash, masks);
    }
    return map;
}

// Uses the part numbers of copyCardParts: 2 for the note's own excerpt, 3 + k for comment k.
// Masked text or mask rectangles are each enough for a part to count.
QVariantList QlBookNote::maskIndices()
{
    QVariantList indices;
    if (hasCloze(highlight_text()) || !nonEmptyList(highlight_pic().value(kMaskRects)).isEmpty())
        indices << 2;
    const std::shared_ptr<QlModelToolApi> tool = QlModelToolApi::forContext(context());
    const QVariantList list = notes();
    // k runs over all comments, including those that are not links, so the numbers agree with the
    // positions in notes(). A masked link in third place gives 5.
    for (int k = 0; k < list.size(); ++k) {
        const QVariantMap c = list.at(k).toMap();
        if (c.value(kType).toString() != kLinkNote)
            continue;
        if (hasCloze(c.value(kQText).toString()))
            indices << 3 + k;
        if (!c.contains(kQPic) || !tool)
            continue;
        QlBookNote *linked = tool->getNoteFromId(c.value(kNoteid).toString());
        // Asks for the same things as maskMap(): a linked note, a media hash in the comment's
        // picture and at least one rectangle on the linked note.
        if (linked && !c.value(kQPic).toMap().value(kPaint).toString().isEmpty() &&
            !nonEmptyList(linked->highlight_pic().value(kMaskRects)).isEmpty())
            indices << 3 + k;
    }
    return indices;
}
