// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/store/Record.h>

#include <QList>

// The page counts of an EPUB book's chapters at one pagination setting (view size, font size
// and family): one record of the entity "EpubRange". Numbers are kept at single precision, so
// a record written for a setting is found again for that very setting.
class QlEpubRange : public store::Record
{
public:
    explicit QlEpubRange(const store::EntityDescription &entity);

    static QString entityName() { return QStringLiteral("EpubRange"); }
    static constexpr float kVersion = 3.1f;

    // One chapter: the screen pages of all earlier chapters and the chapter's own.
    struct Range
    {
        quint32 location = 0;
        quint32 length = 0;
        bool operator==(const Range &) const = default;
    };

    QString bookmd5() { return primitiveValue(QStringLiteral("bookmd5")).toString(); }
    void setBookmd5(const QString &v) { setValueForKey(QStringLiteral("bookmd5"), v); }
    float viewwidth() { return float(primitiveValue(QStringLiteral("viewwidth")).toDouble()); }
    float viewheight() { return float(primitiveValue(QStringLiteral("viewheight")).toDouble()); }
    float fontsize() { return float(primitiveValue(QStringLiteral("fontsize")).toDouble()); }
    QString fontname() { return primitiveValue(QStringLiteral("fontname")).toString(); }
    float version() { return float(primitiveValue(QStringLiteral("version")).toDouble()); }
    void setSetting(float width, float height, float fontSize, const QString &fontName);

    // The ranges of `rangedata` (the archive encoding of a list of [location, length] pairs);
    // empty when the data does not read.
    QList<Range> ranges();
    void setRanges(const QList<Range> &ranges);
    static QByteArray encodeRanges(const QList<Range> &ranges);
    static QList<Range> decodeRanges(const QByteArray &data);
};
