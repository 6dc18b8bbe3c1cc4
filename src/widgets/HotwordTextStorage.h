// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/text/AttributedString.h>

#include <QObject>

// Text storage of a hot-word label: characters and attributes in one owned attributed string.
// Every change is bracketed by begin/end editing and reported once with what changed and by
// how much the length moved, so a layout attached to it can redo only what it must.
class HotwordTextStorage : public QObject
{
    Q_OBJECT
public:
    enum EditMask { EditedAttributes = 1, EditedCharacters = 2 };

    explicit HotwordTextStorage(QObject *parent = nullptr);

    QString string() const { return m_backingStore.string(); }
    const AttributedString &attributedString() const { return m_backingStore; }
    QVariantMap attributesAtIndex(int index, TextRange *effectiveRange = nullptr) const;

    void setAttributes(const QVariantMap &attributes, TextRange range);
    void addAttributes(const QVariantMap &attributes, TextRange range);
    void removeAttribute(const QString &key, TextRange range);
    void replaceCharactersInRange(TextRange range, const QString &text);

    // Inside the string and ending at or before its end.
    static bool isValidRange(TextRange range, const QString &string);

    void beginEditing() { ++m_editing; }
    void endEditing();
    bool isEditing() const { return m_editing > 0; }

signals:
    // After the outermost endEditing: the union of the edits and the total length change.
    void edited(int mask, TextRange range, int lengthChange);

private:
    void note(int mask, TextRange range, int lengthChange);

    AttributedString m_backingStore;
    int m_editing = 0;
    int m_pendingMask = 0;
    TextRange m_pendingRange;
    int m_pendingDelta = 0;
};
