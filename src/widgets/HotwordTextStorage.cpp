// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HotwordTextStorage.h"

#include <QDebug>

#include <algorithm>

// Applies edits to one attributed string and merges what they touched into a single pending
// record. An edit method opens its own begin/end pair, so used alone it reports at once, and
// inside a caller's outer pair it is held back. note() gathers, endEditing() sends.
HotwordTextStorage::HotwordTextStorage(QObject *parent)
    : QObject(parent)
{}

QVariantMap HotwordTextStorage::attributesAtIndex(int index, TextRange *effectiveRange) const
{
    return m_backingStore.attributesAt(index, effectiveRange);
}

// A location equal to the length is refused even for an empty range: in "abc", {2,1} passes while
// {3,0} and {2,2} fail.
bool HotwordTextStorage::isValidRange(TextRange range, const QString &string)
{
    qDebug() << "isValidRange";
    return range.location >= 0 && range.length >= 0 && range.location < string.size() &&
           range.end() <= string.size();
}

void HotwordTextStorage::setAttributes(const QVariantMap &attributes, TextRange range)
{
    beginEditing();
    m_backingStore.setAttributes(attributes, range);
    note(EditedAttributes, range, 0);
    endEditing();
}

void HotwordTextStorage::addAttributes(const QVariantMap &attributes, TextRange range)
{
    beginEditing();
    m_backingStore.addAttributes(attributes, range);
    note(EditedAttributes, range, 0);
    endEditing();
}

void HotwordTextStorage::removeAttribute(const QString &key, TextRange range)
{
    beginEditing();
    m_backingStore.removeAttribute(key, range);
    note(EditedAttributes, range, 0);
    endEditing();
}

void HotwordTextStorage::replaceCharactersInRange(TextRange range, const QString &text)
{
    beginEditing();
    m_backingStore.replace(range, text);
    // Putting five characters over three records a length change of +2.
    note(EditedAttributes | EditedCharacters, range, int(text.size()) - range.length);
    endEditing();
}

void HotwordTextStorage::note(int mask, TextRange range, int lengthChange)
{
    // A zero mask means nothing is pending, so the old range is ignored; otherwise {2,3} and {8,1}
    // merge to {2,7}.
    if (m_pendingMask == 0) {
        m_pendingRange = range;
    } else {
        const int start = std::min(m_pendingRange.location, range.location);
        const int end = std::max(m_pendingRange.end(), range.end());
        m_pendingRange = TextRange{start, end - start};
    }
    m_pendingMask |= mask;
    m_pendingDelta += lengthChange;
}

void HotwordTextStorage::endEditing()
{
    if (m_editing == 0 || --m_editing > 0 || m_pendingMask == 0)
        return;
    const int mask = m_pendingMask;
    const TextRange range = m_pendingRange;
    const int delta = m_pendingDelta;
    // Cleared before the signal, so an edit made by a slot starts a fresh record.
    m_pendingMask = 0;
    m_pendingDelta = 0;
    emit edited(mask, range, delta);
}
