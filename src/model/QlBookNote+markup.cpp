// SPDX-License-Identifier: AGPL-3.0-or-later
// The excerpt's markup forms read from the note, its rich copy in the options and its text
// highlight entry.
#include "QlBookNote.h"

#include "QlNoteMarkup.h"

#include <platform/text/Rtf.h>

#include <QFont>

namespace {
const QString kRtfKey = QStringLiteral("highlight_text_rtf");
const QString kHighlightText = QStringLiteral("highlight_text");
} // namespace

// A null excerpt comes back as a null string without reaching QlNoteMarkup, while an empty but
// non-null one is still passed on.
QString QlBookNote::highlight_text_plain()
{
    const QString text = highlight_text();
    return text.isNull() ? QString() : QlNoteMarkup::highlightTextPlain(text);
}

QString QlBookNote::highlight_text_html()
{
    const QString text = highlight_text();
    return text.isNull() ? QString() : QlNoteMarkup::highlightTextHtml(text, false);
}

QString QlBookNote::highlight_text_ankicloze(qint64 *counter)
{
    return QlNoteMarkup::highlightTextAnkicloze(highlight_text(), counter);
}

// The rich copy is handed over only when highlight_text_rtf() accepts it; otherwise a null pointer
// tells QlNoteMarkup to work from the marked-up text alone. The pointer refers to a local, so it
// holds only for the duration of the call.
AttributedString QlBookNote::highlight_text_attribute(const QFont &font, int mask)
{
    const QString text = highlight_text();
    if (text.isNull())
        return {};
    const AttributedString rich = highlight_text_rtf();
    return QlNoteMarkup::highlightTextAttribute(text, font, mask, nullptr, QColor(),
                                                rich.isEmpty() ? nullptr : &rich);
}

// Gives an empty string when the option is missing, cannot be read as RTF, or holds text that
// differs from the plain excerpt. Surrounding white space is ignored in that comparison.
AttributedString QlBookNote::highlight_text_rtf()
{
    const QByteArray data = options().value(kRtfKey).toByteArray();
    if (data.isEmpty())
        return {};
    Result<AttributedString> read = Rtf::read(data);
    if (!read.ok() || read.value().isEmpty())
        return {};
    // A copy whose text no longer matches the excerpt is stale.
    if (read.value().string().trimmed() != highlight_text_plain().trimmed())
        return {};
    return read.value();
}

void QlBookNote::setHighlight_text_rtf(const AttributedString &text)
{
    // The whole option map is read, changed in one key and written back, so the other options
    // survive. An empty text removes the key instead of storing an empty RTF document.
    QVariantMap opts = options();
    if (text.isEmpty())
        opts.remove(kRtfKey);
    else
        opts.insert(kRtfKey, Rtf::write(text));
    setOptions(opts);
}

QVariantMap QlBookNote::textHighlight()
{
    // The first highlight that has the text key wins; setTextHighlight() replaces or removes that
    // same one.
    for (const QVariant &v : highlights()) {
        const QVariantMap entry = v.toMap();
        if (entry.contains(kHighlightText))
            return entry;
    }
    return {};
}

void QlBookNote::setTextHighlight(const QVariantMap &entry)
{
    // An empty entry means removal. A filled one without the text key is ignored, because
    // textHighlight() could not find it again.
    if (!entry.isEmpty() && !entry.contains(kHighlightText))
        return;
    QVariantList list = highlights();
    bool found = false;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toMap().contains(kHighlightText)) {
            if (entry.isEmpty())
                list.removeAt(i);
            else
                list[i] = entry;
            found = true;
            // Stopping here limits the change to the first match, and no index is used after
            // removeAt() has shifted the list.
            break;
        }
    }
    if (!found && !entry.isEmpty())
        list.append(entry);
    setHighlights(list);
    updateMediaList();
}
