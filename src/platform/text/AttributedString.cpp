// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AttributedString.h"

#include "TextLogging.h"

#include <algorithm>

// Keeps a text and its attributes in step by storing only where each run starts, so a run's end
// comes from the next start or the text length. Attribute edits go through changeRange, which
// clips the range, splits runs at its borders, changes the maps between them and merges neighbours
// that became equal. Edits that replace characters build a second string run by run through
// append, which merges at the seams, and then move it into place. Both paths restore the rule that
// neighbouring runs differ, on which operator== relies.
AttributedString::AttributedString(const QString &text, const QVariantMap &attributes)
    : m_text(text)
{
    if (m_text.isEmpty())
        return;
    // Every text in one map of attributes has the same runs: a thread hands out the list it
    // made last while the attributes are that same map (the texts of a notebook nearly all
    // share theirs), where a list of its own was some 40 bytes on each of a large map's two
    // strings a node. A change to any of the strings copies the list first, as a shared list
    // always does. Room for the one run only: a first append grows a list to three.
    thread_local QList<Run> last;
    // This compares the storage of the maps, not their contents, so an equal map built separately
    // gets a new list. The kept list holds its own reference to the map, so that storage cannot be
    // freed and reused for other attributes in the meantime.
    if (last.isEmpty() || !last.constFirst().attributes.isSharedWith(attributes)) {
        QList<Run> runs;
        runs.reserve(1);
        runs.append(Run{0, attributes});
        last = std::move(runs);
    }
    m_runs = last;
}

TextRange AttributedString::clipped(TextRange range, const char *operation) const
{
    const int len = length();
    // Compute in 64 bits: location + length of a caller's bad range may overflow int.
    const qint64 start = std::clamp<qint64>(range.location, 0, len);
    // Clipping keeps the part that overlaps the text: in a text of 10, location -2 with length 5
    // becomes 0 to 3, and location 8 with length 5 becomes 8 to 10.
    const qint64 end =
        std::clamp<qint64>(qint64(range.location) + qMax(range.length, 0), start, len);
    if (range.location < 0 || range.length < 0 || start != range.location ||
        end - start != range.length) {
        qCWarning(lcText) << operation << "range" << range.location << range.length
                          << "outside a text of length" << len << "- clipped";
    }
    return TextRange{int(start), int(end - start)};
}

int AttributedString::runIndexAt(int index) const
{
    // The last run starting at or before index.
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                               [](int i, const Run &run) { return i < run.start; });
    // With runs starting at 0, 5 and 9, index 5 finds the 9 at position 2 and answers 1. An empty
    // list would give -1, so callers rule out empty text first.
    return int(it - m_runs.cbegin()) - 1;
}

int AttributedString::runEnd(int runIndex) const
{
    return runIndex + 1 < m_runs.size() ? m_runs[runIndex + 1].start : length();
}

QVariantMap AttributedString::attributesAt(int index, TextRange *effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = TextRange{};
        return {};
    }
    const int r = runIndexAt(index);
    if (effectiveRange)
        *effectiveRange = TextRange{m_runs[r].start, runEnd(r) - m_runs[r].start};
    return m_runs[r].attributes;
}

QVariant AttributedString::attributeAt(const QString &key, int index,
                                       TextRange *effectiveRange) const
{
    // The effective range is that of the whole run, so it may be shorter than the stretch over
    // which this one key keeps its value. A missing key and an index outside the text both give an
    // invalid QVariant.
    return attributesAt(index, effectiveRange).value(key);
}

int AttributedString::splitAt(int index)
{
    const int r = runIndexAt(index);
    if (m_runs[r].start == index)
        return r;
    // Both halves now hold equal maps, which breaks the rule for neighbours until mergeAround
    // runs.
    m_runs.insert(r + 1, Run{index, m_runs[r].attributes});
    return r + 1;
}

void AttributedString::mergeAround(int firstRun, int lastRun)
{
    // Merge equal neighbours from just after lastRun down to firstRun.
    const int hi = std::min<int>(lastRun + 1, int(m_runs.size()) - 1);
    // Going downwards, a removal shifts only runs that were already compared. Run 0 has no
    // predecessor, hence the lower bound of 1.
    for (int i = hi; i >= std::max(firstRun, 1); --i) {
        if (m_runs[i].attributes == m_runs[i - 1].attributes)
            m_runs.removeAt(i);
    }
}

template<typename Change>
void AttributedString::changeRange(TextRange range, const char *operation, Change change)
{
    range = clipped(range, operation);
    if (range.length == 0)
        return;
    // The start is split first, because an insertion there would shift an index found for the end.
    // For one run over 10 characters and the range 3 to 7, the starts become 0, 3, 7 and both
    // first and last are 1.
    const int first = splitAt(range.location);
    // A range that reaches the end of the text needs no split there; one would add a run without
    // characters.
    const int last = range.end() < length() ? splitAt(range.end()) - 1 : int(m_runs.size()) - 1;
    for (int i = first; i <= last; ++i)
        change(m_runs[i].attributes);
    mergeAround(first, last);
}

void AttributedString::setAttributes(const QVariantMap &attributes, TextRange range)
{
    changeRange(range, "setAttributes", [&](QVariantMap &a) { a = attributes; });
}

void AttributedString::addAttribute(const QString &key, const QVariant &value, TextRange range)
{
    changeRange(range, "addAttribute", [&](QVariantMap &a) { a.insert(key, value); });
}

void AttributedString::addAttributes(const QVariantMap &attributes, TextRange range)
{
    // A key present in both maps takes the new value.
    changeRange(range, "addAttributes", [&](QVariantMap &a) { a.insert(attributes); });
}

void AttributedString::removeAttribute(const QString &key, TextRange range)
{
    changeRange(range, "removeAttribute", [&](QVariantMap &a) { a.remove(key); });
}

void AttributedString::append(const QString &text, const QVariantMap &attributes)
{
    if (text.isEmpty())
        return;
    const int start = length();
    m_text += text;
    // Only the last run can touch the new text, so comparing with it is enough to keep neighbours
    // different.
    if (m_runs.isEmpty() || m_runs.last().attributes != attributes)
        m_runs.append(Run{start, attributes});
}

void AttributedString::append(const AttributedString &other)
{
    replace(TextRange{length(), 0}, other);
}

void AttributedString::insert(int index, const AttributedString &other)
{
    replace(TextRange{index, 0}, other);
}

void AttributedString::remove(TextRange range)
{
    replace(range, AttributedString());
}

void AttributedString::replace(TextRange range, const AttributedString &other)
{
    range = clipped(range, "replace");
    if (range.length == 0 && other.isEmpty())
        return;
    // The result is built apart from this string, so other may be this very object, as when a
    // string is appended to itself.
    AttributedString result;
    result.m_text.reserve(length() - range.length + other.length());
    for (const AttributeRun &run : runs(TextRange{0, range.location}))
        result.append(m_text.mid(run.range.location, run.range.length), run.attributes);
    for (const AttributeRun &run : other.runs())
        result.append(other.m_text.mid(run.range.location, run.range.length), run.attributes);
    for (const AttributeRun &run : runs(TextRange{range.end(), length() - range.end()}))
        result.append(m_text.mid(run.range.location, run.range.length), run.attributes);
    *this = std::move(result);
}

void AttributedString::replace(TextRange range, const QString &text)
{
    // Clipping here gives attributesAt a valid index, and the other overload then finds nothing
    // left to clip or log.
    range = clipped(range, "replace");
    QVariantMap attributes;
    if (range.length > 0)
        attributes = attributesAt(range.location);
    else if (range.location > 0)
        attributes = attributesAt(range.location - 1);
    else
        attributes = attributesAt(0);
    replace(range, AttributedString(text, attributes));
}

AttributedString AttributedString::attributedSubstringFromRange(TextRange range) const
{
    range = clipped(range, "attributedSubstringFromRange");
    AttributedString result;
    for (const AttributeRun &run : runs(range))
        result.append(m_text.mid(run.range.location, run.range.length), run.attributes);
    return result;
}

QList<AttributeRun> AttributedString::runs() const
{
    return runs(TextRange{0, length()});
}

QList<AttributeRun> AttributedString::runs(TextRange range) const
{
    range = clipped(range, "runs");
    QList<AttributeRun> out;
    if (range.length == 0)
        return out;
    const int first = runIndexAt(range.location);
    out.reserve(runIndexAt(range.end() - 1) - first + 1);
    // With runs starting at 0, 5 and 9, the range 3 to 7 gives 3 to 5 and 5 to 7; the run at 9
    // starts behind the range and ends the loop.
    for (int r = first; r < m_runs.size(); ++r) {
        const int start = std::max(m_runs[r].start, range.location);
        const int end = std::min(runEnd(r), range.end());
        if (start >= end)
            break;
        out.append(AttributeRun{TextRange{start, end - start}, m_runs[r].attributes});
    }
    return out;
}

bool AttributedString::operator==(const AttributedString &other) const
{
    return m_text == other.m_text && m_runs == other.m_runs;
}
