// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// A range of UTF-16 code units, as platform strings count them.
struct TextRange
{
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

// One stretch of text with the same attributes.
struct AttributeRun
{
    TextRange range;
    QVariantMap attributes;

    bool operator==(const AttributeRun &) const = default;
};

// A string with attributes on its characters: a QString and a list of runs, each a
// QVariantMap of attributes (keys in TextAttributes.h, or any custom key). The runs cover the
// text without gaps and two neighbouring runs never hold equal maps, so equal texts with
// equal attributes compare equal whatever edits built them.
//
// A value type: copies share their data until one of them changes (QString and QList share
// implicitly), so it may be handed between threads as a value.
//
// Positions and ranges count UTF-16 code units. A range that reaches outside the text is a
// caller's bug: it is logged under lcText and clipped to the text, never a crash.
class AttributedString
{
public:
    AttributedString() = default;
    explicit AttributedString(const QString &text, const QVariantMap &attributes = {});

    int length() const { return int(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QString &string() const { return m_text; }

    // Attributes of the character at index; effectiveRange, when given, receives the whole
    // run that holds them. An index outside the text answers an empty map and range.
    QVariantMap attributesAt(int index, TextRange *effectiveRange = nullptr) const;
    QVariant attributeAt(const QString &key, int index, TextRange *effectiveRange = nullptr) const;

    // Replace every attribute of the range by the given ones.
    void setAttributes(const QVariantMap &attributes, TextRange range);
    // Set one or several attributes over the range, keeping the others.
    void addAttribute(const QString &key, const QVariant &value, TextRange range);
    void addAttributes(const QVariantMap &attributes, TextRange range);
    void removeAttribute(const QString &key, TextRange range);

    void append(const AttributedString &other);
    void append(const QString &text, const QVariantMap &attributes = {});
    void insert(int index, const AttributedString &other);
    // Replace the characters of the range, with their attributes, by another string.
    void replace(TextRange range, const AttributedString &other);
    // Replace the characters of the range by plain text that takes the attributes of the
    // first replaced character; with an empty range, those of the character before it, or
    // after it at the start of the text.
    void replace(TextRange range, const QString &text);
    void remove(TextRange range);

    AttributedString attributedSubstringFromRange(TextRange range) const;

    // The runs that meet the range (whole text by default), clipped to it, in text order.
    QList<AttributeRun> runs() const;
    QList<AttributeRun> runs(TextRange range) const;

    bool operator==(const AttributedString &other) const;
    bool operator!=(const AttributedString &other) const { return !(*this == other); }

private:
    struct Run
    {
        int start;
        QVariantMap attributes;
        bool operator==(const Run &) const = default;
    };

    TextRange clipped(TextRange range, const char *operation) const;
    int runIndexAt(int index) const;
    int runEnd(int runIndex) const;
    // Make a run start exactly at index (0 < index < length) and answer its position.
    int splitAt(int index);
    void mergeAround(int firstRun, int lastRun);
    template<typename Change>
    void changeRange(TextRange range, const char *operation, Change change);

    QString m_text;
    QList<Run> m_runs; // empty exactly when m_text is empty; m_runs[0].start == 0
};
