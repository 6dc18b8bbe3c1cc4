// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// How the exporters write XML: elements with attribute lists over the one streaming writer,
// text and attribute values cleaned of every character XML 1.0 forbids (a single stray
// control character makes a document unreadable), no declaration, no indentation; a started
// document begins with one line break.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class XmlStreamWriter;

using XmlAttributes = QList<QPair<QString, QString>>;

class ExportXml
{
public:
    ExportXml();
    ~ExportXml();
    ExportXml(const ExportXml &) = delete;
    ExportXml &operator=(const ExportXml &) = delete;

    void startDocument(); // one line break
    void open(const QString &name, const XmlAttributes &attributes = {});
    // An element without content: <name a="v"/>.
    void empty(const QString &name, const XmlAttributes &attributes = {});
    void text(const QString &text);
    // <name a="v">text</name>
    void textElement(const QString &name, const QString &text, const XmlAttributes &attributes = {});
    // Markup already well-formed (templates of ours, checked by tests).
    void raw(const QString &xml);
    void rawUtf8(QByteArrayView utf8);
    void close();
    // Closes every open element; the finished text.
    QString finish();
    // The same, as the UTF-8 bytes the writer made (no conversion to text and back).
    QByteArray finishUtf8();
    bool ok() const;

    // Text without the characters XML 1.0 forbids (controls other than tab, line feed and
    // carriage return, U+FFFE, U+FFFF, unpaired surrogates).
    static QString clean(const QString &text);
    // Appends text as element content in UTF-8, cleaned as clean() cleans it and escaped as
    // text() escapes it: markup put together outside the writer holds the same bytes.
    static void appendText(QByteArray &out, QStringView text);
    // The same for an attribute's value, as open() writes it (quotes, tabs and line ends
    // escaped too, "&#38;" read as "&").
    static void appendAttribute(QByteArray &out, const QString &value);

private:
    std::unique_ptr<XmlStreamWriter> m_writer;
    bool m_started = false;
};

// Fills "%@" slots in order ("%%" is a literal percent sign); slots beyond the values stay
// empty.
QString fillTemplate(const QString &format, const QStringList &values);
