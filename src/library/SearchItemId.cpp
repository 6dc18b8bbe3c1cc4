// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SearchItemId.h"

#include <QRegularExpression>
#include <QUuid>

#include <optional>

namespace {

// Reads identifier strings into checked SearchItemId values and writes the tag and note forms.
// parse() tries one prefix after another, cuts fixed-length identities out of the rest and passes
// them through the check functions here; a failed check returns a default value, whose kind is
// Invalid. forBookTag() and forNote() write what parse() reads, so a change of format has to be
// made on both sides.
constexpr int kUuidLength = 36;
constexpr int kDocumentLength = 64;

bool isUuid(const QString &text)
{
    // QUuid::fromString() also accepts a UUID in braces, 38 characters long; the length test
    // leaves only the bare form that parse() cuts out.
    return text.size() == kUuidLength && !QUuid::fromString(text).isNull();
}

bool isDocumentIdentity(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return text.size() == kDocumentLength && hex.match(text).hasMatch();
}

// Note identities are UUIDs, or the joined identities merged notes get.
bool isNoteIdentity(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9\\-\\$]{1,200}$"));
    return form.match(text).hasMatch();
}

} // namespace

int SearchItemId::tagCategory() const
{
    // A title starting with "$$$CATEGORY2$$$" gives 2; the prefix counts only at the very start.
    for (int c = 1; c <= 3; ++c) {
        if (title.startsWith(QStringLiteral("$$$CATEGORY%1$$$").arg(c)))
            return c;
    }
    return 0;
}

SearchItemId SearchItemId::parse(const QString &identifier)
{
    SearchItemId id;
    auto after = [&](const char *prefix) -> std::optional<QString> {
        const QLatin1String p(prefix);
        if (!identifier.startsWith(p))
            return std::nullopt;
        return identifier.mid(p.size());
    };
    if (auto rest = after("BookTag:")) {
        // The identity, one separator, the tag's name.
        const QString tagid = rest->left(kUuidLength);
        // At least 38 characters are needed: 36 of identity, the slash and one of the name. The
        // size is tested before at() reads the separator.
        if (!isUuid(tagid) || rest->size() < kUuidLength + 2
            || rest->at(kUuidLength) != QLatin1Char('/'))
            return {};
        return {BookTag, tagid, rest->mid(kUuidLength + 1)};
    }
    if (auto rest = after("Document:")) {
        const QString md5 = rest->left(kDocumentLength);
        if (!isDocumentIdentity(md5))
            return {};
        // A document identifier may go on with its title after a separator.
        if (rest->size() > kDocumentLength && rest->at(kDocumentLength) != QLatin1Char('/'))
            return {};
        // The check admits both cases of hex digits, so lowering them gives one spelling per
        // document.
        return {Document, md5.toLower(), {}};
    }
    if (auto rest = after("Notebook:")) {
        const QString topicid = rest->left(kUuidLength);
        if (!isUuid(topicid))
            return {};
        if (rest->size() > kUuidLength && rest->at(kUuidLength) != QLatin1Char('/'))
            return {};
        return {Notebook, topicid, {}};
    }
    if (auto rest = after("Note:")) {
        if (!isNoteIdentity(*rest))
            return {};
        return {Note, *rest, {}};
    }
    if (auto rest = after("Hashtag:")) {
        const QString tag = rest->trimmed();
        if (tag.isEmpty() || tag.size() > 200 || tag.contains(QLatin1Char('\n')))
            return {};
        return {Hashtag, tag, {}};
    }
    // No prefix matched, so this is still the default, invalid value.
    return id;
}

QString SearchItemId::forBookTag(const QString &tagid, const QString &tagname)
{
    return QStringLiteral("BookTag:%1/%2").arg(tagid, tagname);
}

QString SearchItemId::forNote(const QString &noteid)
{
    return QStringLiteral("Note:") + noteid;
}
