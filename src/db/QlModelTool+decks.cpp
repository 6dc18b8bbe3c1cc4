// SPDX-License-Identifier: AGPL-3.0-or-later
// Card decks follow their source notes: a card whose source changed since it was built, and
// that the user has not edited since, is rebuilt from the source.
#include "QlModelTool.h"

#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <platform/store/Context.h>

namespace {

const QString kContentHash = QStringLiteral("contentHash");
const QString kContentDate = QStringLiteral("contentDate");
const QString kAutoHash = QStringLiteral("autoContentHash");

// The source's date as the card builder recorded it: a date, or its text or number form.
bool sameDate(QVariant recorded, const QDateTime &date)
{
    // Must come before the type tests, since unwrapping the map changes the type they look at.
    if (recorded.typeId() == QMetaType::QVariantMap)
        recorded = QlJsonCompat::untransObjectFromJSONCompatible(recorded);
    if (recorded.typeId() == QMetaType::QDateTime)
        return recorded.toDateTime() == date;
    if (recorded.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(recorded.toString(), Qt::ISODateWithMs);
        // Text that does not parse is compared with the ISO form of the date instead.
        return parsed.isValid() ? parsed == date : recorded.toString() == date.toString(Qt::ISODateWithMs);
    }
    bool ok = false;
    // A number counts as seconds since the epoch: 1.5 equals 1500 ms. A value that converts to no
    // number is unequal, which makes the card due.
    const double seconds = recorded.toDouble(&ok);
    return ok && qint64(seconds * 1000.0) == date.toMSecsSinceEpoch();
}

// Read due first: source can be set while due is false, when the dates agree, and automatic has
// meaning only when due is true.
struct DueState
{
    bool due = false;
    bool automatic = false;
    QlBookNote *source = nullptr;
};

DueState dueState(QlModelTool &tool, QlBookNote *card)
{
    DueState state;
    const QVariantMap options = card->options();
    // A card without all three records cannot be judged and is never due.
    if (!options.contains(kContentHash) || !options.contains(kContentDate) || !options.contains(kAutoHash))
        return state;
    const QString hash = card->contentHash();
    if (hash != options.value(kContentHash).toString())
        return state; // edited since the build: the user's version wins
    if (card->evernoteid().isEmpty())
        return state;
    state.source = tool.getNoteFromId(card->evernoteid());
    if (!state.source || sameDate(options.value(kContentDate), state.source->note_date()))
        return state;
    state.due = true;
    // At this point hash equals the recorded contentHash; matching autoContentHash too selects the
    // automatic rebuild.
    state.automatic = hash == options.value(kAutoHash).toString();
    return state;
}

} // namespace

QList<QVariantMap> QlModelTool::checkCardDeckTopicUpdate(const QString &topicid)
{
    QList<QVariantMap> due;
    // Only reports; the rebuild happens card by card in updateCardDeckNote.
    for (QlBookNote *card : getTopicNotes(topicid)) {
        const DueState state = dueState(*this, card);
        if (state.due)
            due << QVariantMap{{QStringLiteral("noteid"), card->noteid()},
                               {QStringLiteral("auto"), state.automatic}};
    }
    return due;
}

bool QlModelTool::updateCardDeckNote(QlBookNote *card)
{
    store::Context *context = managedObjectContext();
    if (!card || !context)
        return false;
    // Judged afresh, so a card edited since the check is refused. Each false return comes before
    // any change to the card.
    const DueState state = dueState(*this, card);
    if (!state.due)
        return false;
    // Both lists must be filled before the rebuild, which writes the card's notes anew.
    QVariantList own;
    QVariantList indices;
    for (const QVariant &value : card->notes()) {
        const QVariantMap comment = value.toMap();
        if (comment.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")) {
            // The rebuild makes the question-part notes anew.
            QlBookNote *part =
                getNoteFromIdSwitchReference(comment.value(QStringLiteral("noteid")).toString(), false);
            // A context may delete only its own records, so a part held by another one is left
            // alone.
            if (part && part->context() == context)
                context->deleteObject(part);
        }
        // A LinkNote with questionIndex 1 loses its note but keeps index 1 for the rebuild. Index
        // 0 is dropped, and a comment with neither mark is the user's own.
        if (comment.contains(QStringLiteral("questionIndex"))) {
            const int index = comment.value(QStringLiteral("questionIndex")).toInt();
            if (index != 0)
                indices << index;
        } else if (comment.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote")) {
            own << comment;
        }
    }
    const QVariantMap maskMap = card->maskMap().toMap();
    // The automatic form works without the indices; the other hands over those collected above, so
    // the same questions are rebuilt.
    if (state.automatic)
        state.source->copyToFlashcardNewMaskMap(card, maskMap);
    else
        state.source->copyToFlashcardIndicesMaskMap(card, indices, maskMap);
    // Reads notes again, now the rebuilt ones, and puts the user's comments after them.
    if (!own.isEmpty())
        card->setNotesAndUpdateMediaList(card->notes() + own);
    card->setNote_date(QDateTime::currentDateTimeUtc());
    return true;
}
