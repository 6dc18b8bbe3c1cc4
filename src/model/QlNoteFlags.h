// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <optional>

// The note flag word: one signed 32-bit value (the "BookNote" attribute `zindex`) that packs the
// note's drawing level, its flags and its question index, so that store queries can select notes
// with plain bit tests ("(zindex & 16384) == 0", "zindex < 0").
//
// Layout, bit 0 least significant:
//   0-7   zLevel (0-255)            16-22 questionIndex (0-127, 0 = automatic)
//   8     hasReference              23-25 reserved: never read, always kept by every setter
//   9     hasHighlightHash          26    draftMerge
//   10    summary                   27    draft
//   11    flagged                   28    textFirst
//   12    groupMode                 29    annotation
//   13    mapSketch                 30    character-wise selection (wholeWord reads it inverted)
//   14    toc                       31    hidden (the sign bit: hidden notes have zindex < 0)
//   15    flashcard
//
// Every setter is a read-modify-write of the whole word: it changes one field and hands back the
// word with every other bit, the reserved ones included, unchanged. A nil `zindex` reads as 0.
// Plain value functions, no state: any thread may call them.
class QlNoteFlags final
{
public:
    QlNoteFlags() = delete;

    // Field masks.
    static constexpr quint32 ZLevelMask = 0x000000FFu;
    static constexpr quint32 HasReferenceMask = 0x00000100u;
    static constexpr quint32 HasHighlightHashMask = 0x00000200u;
    static constexpr quint32 SummaryMask = 0x00000400u;
    static constexpr quint32 FlaggedMask = 0x00000800u;
    static constexpr quint32 GroupModeMask = 0x00001000u;
    static constexpr quint32 MapSketchMask = 0x00002000u;
    static constexpr quint32 TocMask = 0x00004000u;
    static constexpr quint32 FlashcardMask = 0x00008000u;
    static constexpr quint32 QuestionIndexMask = 0x007F0000u;
    static constexpr quint32 ReservedMask = 0x03800000u;
    static constexpr quint32 DraftMergeMask = 0x04000000u;
    static constexpr quint32 DraftMask = 0x08000000u;
    static constexpr quint32 TextFirstMask = 0x10000000u;
    static constexpr quint32 AnnotationMask = 0x20000000u;
    static constexpr quint32 CharacterSelectionMask = 0x40000000u; // set: not whole-word
    static constexpr quint32 HiddenMask = 0x80000000u;

    static constexpr int ZLevelShift = 0;
    static constexpr int QuestionIndexShift = 16;

    // A reference note keeps hidden, draft and hasReference in its own word; every other bit
    // lives in the word of the note it shows.
    static constexpr quint32 ReferenceOwnMask = 0x88000100u;
    static constexpr quint32 ReferenceTargetMask = 0x77FFFEFFu;

    // Masks as the store queries write them, in decimal (bit tests "(zindex & N) == 0" or "!= 0").
    static constexpr int PredicateInlineCoords = 512;     // bit 9 clear: coordinates inline
    static constexpr int PredicateSummary = 1024;         // bit 10
    static constexpr int PredicateMapSketch = 8192;       // bit 13
    static constexpr int PredicateToc = 16384;            // bit 14
    static constexpr int PredicateFlashcard = 32768;      // bit 15
    static constexpr int PredicateDraft = 134217728;      // bit 27
    static constexpr int PredicateAnnotation = 536870912; // bit 29
    static constexpr int PredicateAnnotationOrSketch = 536870912 + 8192;
    static constexpr int PredicateTocOrFlashcard = 16384 + 32768;
    static constexpr int PredicateFlashcardOrSketch = 0xA000;
    // Predicate texts for the sign bit.
    static QString visiblePredicate() { return QStringLiteral("zindex >= 0"); }
    static QString hiddenPredicate() { return QStringLiteral("zindex < 0"); }

    // The stored attribute value as a word: nil reads as 0; wider numbers keep their low 32 bits.
    static qint32 wordFromValue(const QVariant &zindex);
    // The value to store: a signed 32-bit number, so a hidden note stores a negative number.
    static QVariant valueFromWord(qint32 word);

    // Small fields. Setters wrap values beyond the field's width (256 -> 0, -1 -> 255).
    static int zLevel(qint32 word);
    static qint32 setZLevel(qint32 word, int level);
    static int questionIndex(qint32 word);
    static qint32 setQuestionIndex(qint32 word, int index);

    // Integer flags (answer 0 or 1).
    static int hasReference(qint32 word) { return testBits(word, HasReferenceMask) ? 1 : 0; }
    static int hasHighlightHash(qint32 word)
    {
        return testBits(word, HasHighlightHashMask) ? 1 : 0;
    }
    static int summary(qint32 word) { return testBits(word, SummaryMask) ? 1 : 0; }
    static int flagged(qint32 word) { return testBits(word, FlaggedMask) ? 1 : 0; }
    static int groupMode(qint32 word) { return testBits(word, GroupModeMask) ? 1 : 0; }
    static int mapSketch(qint32 word) { return testBits(word, MapSketchMask) ? 1 : 0; }
    static int toc(qint32 word) { return testBits(word, TocMask) ? 1 : 0; }
    static int flashcard(qint32 word) { return testBits(word, FlashcardMask) ? 1 : 0; }
    static qint32 setHasReference(qint32 word, bool on)
    {
        return setBits(word, HasReferenceMask, on);
    }
    static qint32 setHasHighlightHash(qint32 word, bool on)
    {
        return setBits(word, HasHighlightHashMask, on);
    }
    static qint32 setSummary(qint32 word, bool on) { return setBits(word, SummaryMask, on); }
    static qint32 setFlagged(qint32 word, bool on) { return setBits(word, FlaggedMask, on); }
    static qint32 setGroupMode(qint32 word, bool on) { return setBits(word, GroupModeMask, on); }
    static qint32 setMapSketch(qint32 word, bool on) { return setBits(word, MapSketchMask, on); }
    static qint32 setToc(qint32 word, bool on) { return setBits(word, TocMask, on); }
    static qint32 setFlashcard(qint32 word, bool on) { return setBits(word, FlashcardMask, on); }

    // Boolean flags.
    static bool draftMerge(qint32 word) { return testBits(word, DraftMergeMask); }
    static bool draft(qint32 word) { return testBits(word, DraftMask); }
    static bool textFirst(qint32 word) { return testBits(word, TextFirstMask); }
    static bool annotation(qint32 word) { return testBits(word, AnnotationMask); }
    // true when bit 30 is clear
    static bool wholeWord(qint32 word) { return !testBits(word, CharacterSelectionMask); }
    static bool hidden(qint32 word) { return testBits(word, HiddenMask); }
    static qint32 setDraftMerge(qint32 word, bool on) { return setBits(word, DraftMergeMask, on); }
    static qint32 setDraft(qint32 word, bool on) { return setBits(word, DraftMask, on); }
    static qint32 setTextFirst(qint32 word, bool on) { return setBits(word, TextFirstMask, on); }
    static qint32 setAnnotation(qint32 word, bool on) { return setBits(word, AnnotationMask, on); }
    // true clears bit 30, false sets it
    static qint32 setWholeWord(qint32 word, bool on)
    {
        return setBits(word, CharacterSelectionMask, !on);
    }
    static qint32 setHidden(qint32 word, bool on) { return setBits(word, HiddenMask, on); }

    // One bit or one field, for callers that hold a mask constant.
    static bool testBits(qint32 word, quint32 mask);
    static qint32 setBits(qint32 word, quint32 mask, bool on);

    // Reference notes: the word a reference note reads, from the target's word and its own.
    static qint32 mergedReferenceWord(qint32 targetWord, qint32 ownWord);
    // Writing `word` through a reference note: the new target word and the new own word.
    struct ReferenceWords
    {
        qint32 target = 0;
        qint32 own = 0;
    };
    static ReferenceWords splitReferenceWord(qint32 word, qint32 targetWord, qint32 ownWord);

    // Note options, kept as JSON text in the note's `recognize_text`.
    // nullopt for absent or unparsable text, or JSON that is not an object.
    static std::optional<QVariantMap> optionsFromJson(const QString &optionsJson);
    // The text to store (JSON-compatible form, sorted keys, no white space), or nullopt when the
    // options cannot be written; the caller then keeps the stored text as it was.
    static std::optional<QString> optionsJsonFromOptions(const QVariantMap &options);

    // Taking a table-of-contents note out of its notebook's options: the entry for `noteid` in
    // options["bookGroupNotes"][bookmd5]["tocNoteIds"] becomes an empty string, so every other
    // entry keeps its position.
    enum class TocEntry {
        NoList,    // the document has no list: options unchanged, the note still leaves the TOC
        NotListed, // a list without the note: nothing may change, not even the note's flag
        Blanked,   // the entry was blanked in `topicOptions`
    };
    static TocEntry blankTocEntry(QVariantMap &topicOptions, const QString &bookmd5,
                                  const QString &noteid);
};
