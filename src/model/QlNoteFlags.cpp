// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlNoteFlags.h"

#include "QlJsonCompat.h"

#include <QByteArray>

namespace {

// Bit work is done unsigned; C++20 makes the conversions back to qint32 two's complement.
quint32 bitsOf(qint32 word)
{
    return static_cast<quint32>(word);
}

qint32 wordOf(quint32 bits)
{
    return static_cast<qint32>(bits);
}

int readField(qint32 word, quint32 mask, int shift)
{
    // The shift is unsigned and fills with zeros, so a set sign bit cannot smear into the result.
    return static_cast<int>((bitsOf(word) & mask) >> shift);
}

// The value is masked after shifting, so an out-of-range or negative value wraps inside its
// field instead of spilling into the neighbouring bits.
qint32 writeField(qint32 word, quint32 mask, int shift, int value)
{
    // For example, question index 130 shifts to 0x00820000, is masked to 0x00020000 and reads back
    // as 2.
    const quint32 field = (static_cast<quint32>(value) << shift) & mask;
    return wordOf((bitsOf(word) & ~mask) | field);
}

} // namespace

qint32 QlNoteFlags::wordFromValue(const QVariant &zindex)
{
    if (!zindex.isValid() || zindex.isNull())
        return 0;
    bool ok = false;
    const qlonglong wide = zindex.toLongLong(&ok);
    // Reached when the value does not convert as an integer, such as the text "16384.0", which
    // still yields 16384 by way of the double. Text that is no number gives 0.
    if (!ok)
        return wordOf(static_cast<quint32>(static_cast<qlonglong>(zindex.toDouble())));
    // 2147483648, the unsigned form of the sign bit, becomes -2147483648 here and so reads as
    // hidden.
    return wordOf(static_cast<quint32>(wide));
}

QVariant QlNoteFlags::valueFromWord(qint32 word)
{
    return QVariant(static_cast<int>(word));
}

int QlNoteFlags::zLevel(qint32 word)
{
    return readField(word, ZLevelMask, ZLevelShift);
}

qint32 QlNoteFlags::setZLevel(qint32 word, int level)
{
    return writeField(word, ZLevelMask, ZLevelShift, level);
}

int QlNoteFlags::questionIndex(qint32 word)
{
    return readField(word, QuestionIndexMask, QuestionIndexShift);
}

qint32 QlNoteFlags::setQuestionIndex(qint32 word, int index)
{
    return writeField(word, QuestionIndexMask, QuestionIndexShift, index);
}

bool QlNoteFlags::testBits(qint32 word, quint32 mask)
{
    return (bitsOf(word) & mask) != 0;
}

qint32 QlNoteFlags::setBits(qint32 word, quint32 mask, bool on)
{
    return wordOf(on ? (bitsOf(word) | mask) : (bitsOf(word) & ~mask));
}

qint32 QlNoteFlags::mergedReferenceWord(qint32 targetWord, qint32 ownWord)
{
    // The two masks are complements, so each bit comes from exactly one word: target 0x00004000
    // and own 0x80000100 merge to 0x80004100.
    return wordOf((bitsOf(targetWord) & ReferenceTargetMask) |
                  (bitsOf(ownWord) & ReferenceOwnMask));
}

QlNoteFlags::ReferenceWords QlNoteFlags::splitReferenceWord(qint32 word, qint32 targetWord,
                                                            qint32 ownWord)
{
    ReferenceWords out;
    // Each word keeps its old bits where the other one is in charge. Merging the two results with
    // mergedReferenceWord() gives back the word that was passed in.
    out.target =
        wordOf((bitsOf(word) & ReferenceTargetMask) | (bitsOf(targetWord) & ReferenceOwnMask));
    out.own = wordOf((bitsOf(ownWord) & ReferenceTargetMask) | (bitsOf(word) & ReferenceOwnMask));
    return out;
}

std::optional<QVariantMap> QlNoteFlags::optionsFromJson(const QString &optionsJson)
{
    // Only a null string stops here; empty text still goes to the parser.
    if (optionsJson.isNull())
        return std::nullopt;
    return QlJsonCompat::dictionaryFromJSONData(optionsJson.toUtf8());
}

std::optional<QString> QlNoteFlags::optionsJsonFromOptions(const QVariantMap &options)
{
    const std::optional<QByteArray> json = QlJsonCompat::jsonData(options);
    if (!json)
        return std::nullopt;
    return QString::fromUtf8(*json);
}

QlNoteFlags::TocEntry QlNoteFlags::blankTocEntry(QVariantMap &topicOptions, const QString &bookmd5,
                                                 const QString &noteid)
{
    const QString groupsKey = QStringLiteral("bookGroupNotes");
    const QString listKey = QStringLiteral("tocNoteIds");
    // toMap() answers copies, so a change reaches the caller only through the inserts at the end,
    // made from the innermost map outwards.
    QVariantMap groups = topicOptions.value(groupsKey).toMap();
    QVariantMap perDocument = groups.value(bookmd5).toMap();
    const QVariant listValue = perDocument.value(listKey);
    // The type is tested first because toList() turns a missing value into an empty list, which
    // would answer NotListed instead of NoList.
    if (listValue.metaType().id() != QMetaType::QVariantList &&
        listValue.metaType().id() != QMetaType::QStringList)
        return TocEntry::NoList;
    QVariantList list = listValue.toList();
    // Finds the first match only; a repeated id further on stays listed.
    const qsizetype at = list.indexOf(QVariant(noteid));
    if (at < 0)
        return TocEntry::NotListed;
    // Blanking b in [a, b, c] leaves [a, "", c], so c keeps index 2.
    list[at] = QString();
    perDocument.insert(listKey, list);
    groups.insert(bookmd5, perDocument);
    topicOptions.insert(groupsKey, groups);
    return TocEntry::Blanked;
}
