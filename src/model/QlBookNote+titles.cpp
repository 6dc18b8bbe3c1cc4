// SPDX-License-Identifier: AGPL-3.0-or-later
// Titles derived from the excerpt, clearing rich formatting, and the title and excerpt
// setters that add-on scripts use.
#include "QlBookNote.h"

#include "QlModelKeys_p.h"

#include "QlHighlightStyle.h"
#include "QlModelToolApi.h"
#include "QlNoteMarkup.h"

#include <platform/text/AttributedString.h>

#include <QCoreApplication>
#include <QSet>

namespace {

using modelkeys::kType;
using modelkeys::kNoteid;
using modelkeys::kLinkNote;
using modelkeys::kRtf;

using modelkeys::toolOf;

// Gives nullptr for an empty identifier or when the note has no tool, so callers need only the one
// check.
QlBookNote *lookupNoteById(QlBookNote *from, const QString &noteid)
{
    const std::shared_ptr<QlModelToolApi> tool = toolOf(from);
    return tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
}

// Merge chains may loop (two notes each naming the other); the visited set ends the walk.
void syncTitleVisited(QlBookNote *note, QSet<QString> &visited)
{
    visited.insert(note->noteid());
    const QString container = note->groupnoteid();
    // The title belongs to the outermost container, so the call climbs before it builds anything.
    // If A and B name each other, a start at A moves to B, finds A visited and sets the title on
    // B. A container that cannot be found leaves the title to the current note.
    if (!container.isEmpty() && !visited.contains(container)) {
        if (QlBookNote *into = lookupNoteById(note, container)) {
            syncTitleVisited(into, visited);
            return;
        }
    }
    // The note's own excerpt comes first, then those of the linked notes in comment order, which
    // fixes the order of the pieces in the title.
    QStringList texts;
    if (!note->highlight_text().isEmpty())
        texts << note->highlight_text();
    for (const QVariant &v : note->notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(kType).toString() != kLinkNote)
            continue;
        QlBookNote *merged = lookupNoteById(note, c.value(kNoteid).toString());
        if (merged && !merged->highlight_text().isEmpty())
            texts << merged->highlight_text();
    }
    QStringList spans;
    for (const QString &text : texts) {
        // A text whose ranges cannot be read counts as having none and adds nothing to the title.
        const QList<TextRange> ranges =
            QlNoteMarkup::highlightTextRanges(text).value_or(QList<TextRange>());
        // The ranges refer to the plain form of the trimmed text.
        const QString plain = QlNoteMarkup::highlightTextPlain(text.trimmed());
        for (const TextRange &r : ranges)
            spans << plain.mid(r.location, r.length);
    }
    // Spans "cell" and "wall" make the title "cell;wall". If no text has a range, the title is
    // replaced by an empty one.
    note->setNotetitle(spans.join(QLatin1Char(';')));
}

// Removes rich text from a note and from the notes its rich link comments lead to. The visited set
// keeps links that form a circle from recursing without end.
void clearFormatVisited(QlBookNote *note, QSet<QString> &visited)
{
    visited.insert(note->noteid());
    note->setHighlight_text_rtf(AttributedString());
    QVariantList list;
    for (const QVariant &v : note->notes()) {
        QVariantMap c = v.toMap();
        const QString type = c.value(kType).toString();
        // Only an html comment with an RTF copy and no media becomes a text comment; its text
        // entry is kept while the html, RTF and size are dropped. One with media passes through
        // unchanged.
        if (type == QLatin1String("HtmlNote") && c.contains(kRtf) &&
            !c.contains(QStringLiteral("medialst"))) {
            c.insert(kType, QStringLiteral("TextNote"));
            c.remove(QStringLiteral("html"));
            c.remove(kRtf);
            c.remove(QStringLiteral("htmlSize"));
        } else if (type == kLinkNote && c.contains(kRtf)) {
            // The copy in this comment is dropped even if the linked note was visited before or
            // cannot be found; only the recursion depends on that.
            c.remove(kRtf);
            const QString id = c.value(kNoteid).toString();
            if (!visited.contains(id)) {
                if (QlBookNote *linked = lookupNoteById(note, id))
                    clearFormatVisited(linked, visited);
            }
        }
        list << c;
    }
    const QString mindpos = note->valueForKey(QStringLiteral("mindpos")).toString();
    // The part before the first ";;;" is kept, so "10,20;;;x" becomes "10,20". A value without the
    // separator is not written again.
    const QStringList pieces = mindpos.split(QStringLiteral(";;;"));
    if (pieces.size() > 1)
        note->setValueForKey(QStringLiteral("mindpos"), pieces.first());
    note->setNotesAndUpdateMediaList(list);
    note->setNote_date(QDateTime::currentDateTimeUtc());
}

// One updater is shared by all notes. As a local static it is created on first use, so setting it
// does not depend on the order in which other files' statics are initialised.
QlBookNote::ExcerptTextCoordsUpdater &excerptTextCoordsUpdater()
{
    static QlBookNote::ExcerptTextCoordsUpdater updater;
    return updater;
}

// Accepts only real strings, and not the word "undefined", which is how a missing script value can
// arrive as text. In that last case *text has already been filled, so the result must be checked
// before it is used.
bool scriptString(const QVariant &value, QString *text)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    *text = value.toString();
    return *text != QLatin1String("undefined");
}

} // namespace

// The placeholder is translated for the caller and never stored, so notetitle() stays empty.
QString QlBookNote::getNoteTitle()
{
    const QString title = notetitle();
    return title.isEmpty() ? QCoreApplication::translate("DefaultNoteTitle", "Untitled") : title;
}

QString QlBookNote::getNoteTitleDisp()
{
    const QString title = notetitle();
    return title.isEmpty() ? QCoreApplication::translate("DefaultNoteTitleDisp", "Untitled note")
                           : title;
}

void QlBookNote::syncTitle()
{
    QSet<QString> visited;
    syncTitleVisited(this, visited);
}

// True while the title equals the trimmed excerpt. Null on either side means false, yet two empty
// non-null strings count as equal.
bool QlBookNote::autoTitleMode()
{
    const QString title = notetitle();
    const QString text = highlight_text();
    if (title.isNull() || text.isNull())
        return false;
    return title == text.trimmed();
}

void QlBookNote::clearFormat()
{
    QSet<QString> visited;
    clearFormatVisited(this, visited);
}

void QlBookNote::_setNoteTitle(const QVariant &title)
{
    QString text;
    if (!scriptString(title, &text))
        return;
    const QString made = QlNoteMarkup::makeTitle(text);
    // The comparison uses the title after makeTitle(), so an input that ends up as the present
    // title leaves the note and its date alone.
    if (made == notetitle())
        return;
    setNotetitle(made);
    setNote_date(QDateTime::currentDateTimeUtc());
}

int QlBookNote::highStyleColorType()
{
    return QlHighlightStyle::highStyleColorTypeForStyle(highlight_style());
}

int QlBookNote::highStyleFillType()
{
    return QlHighlightStyle::highStyleFillTypeForStyle(highlight_style());
}

void QlBookNote::_setHighStyleColorType(int colorType)
{
    if (colorType == highStyleColorType())
        return;
    // Colour and fill share one style value, so the present fill is read back and combined with
    // the new colour; _setHighStyleFillType() does the reverse.
    setHighlight_style(
        QlHighlightStyle::getHighlightStyleFromColorTypeFillType(colorType, highStyleFillType()));
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::_setHighStyleFillType(int fillType)
{
    if (fillType == highStyleFillType())
        return;
    setHighlight_style(
        QlHighlightStyle::getHighlightStyleFromColorTypeFillType(highStyleColorType(), fillType));
    setNote_date(QDateTime::currentDateTimeUtc());
}

void QlBookNote::_setHighlightText(const QVariant &value)
{
    QString text;
    if (!scriptString(value, &text))
        return;
    // One time is taken for the whole change, so the container and this note get the same date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString ownId = noteid();
    // A merged note's excerpt is also kept in its container's link comment, so both copies are
    // changed together; otherwise the container would go on showing the old text.
    if (QlBookNote *container = lookupNoteById(this, groupnoteid())) {
        QVariantList list = container->notes();
        for (int i = 0; i < list.size(); ++i) {
            QVariantMap c = list.at(i).toMap();
            // Only link comments that already have a text are updated, so one with just a picture
            // gains none. The loop runs on after a match and updates each comment that names this
            // note.
            if (c.contains(QStringLiteral("q_htext")) && c.value(kNoteid).toString() == ownId) {
                c.insert(QStringLiteral("q_htext"), text);
                list[i] = c;
            }
        }
        container->setNotesAndUpdateMediaList(list);
        container->setNote_date(now);
    }
    setHighlight_text(text);
    // The masks on the page follow the emphasis; a text whose words changed keeps the old ones.
    if (const ExcerptTextCoordsUpdater &update = excerptTextCoordsUpdater())
        update(this, text);
    setNote_date(now);
}

// Replaces the updater for all notes. With an empty one, _setHighlightText() skips that step and
// still stores the text and date.
void QlBookNote::setExcerptTextCoordsUpdater(ExcerptTextCoordsUpdater updater)
{
    excerptTextCoordsUpdater() = std::move(updater);
}
