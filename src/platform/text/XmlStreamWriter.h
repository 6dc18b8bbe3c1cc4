// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one streaming XML writer (libxml2's text writer) of packages and exports: elements,
// attributes and text are escaped as they are written, so a title with "&" or "<" stays a
// title. Writes UTF-8 into memory; one writer per document, one thread at a time.

#include <QByteArray>
#include <QString>

#include <memory>

class XmlStreamWriter
{
public:
    // `indent`: one element a line, two spaces a level (text content stays as given).
    explicit XmlStreamWriter(bool indent = true);
    ~XmlStreamWriter();
    XmlStreamWriter(const XmlStreamWriter &) = delete;
    XmlStreamWriter &operator=(const XmlStreamWriter &) = delete;

    // The XML declaration (version 1.0, UTF-8).
    void startDocument();
    // <!DOCTYPE name PUBLIC "publicId" "systemId"> (either id may be empty).
    void writeDocType(const QString &name, const QString &publicId = {}, const QString &systemId = {});
    // A qualified name ("dc:title") is written as given; declare its namespace with an
    // "xmlns:dc" attribute.
    void startElement(const QString &name);
    void writeAttribute(const QString &name, const QString &value);
    void writeText(const QString &text);
    // Markup that is already well-formed XML (checked by the caller), written as it stands.
    void writeRaw(const QString &xml);
    // The same for markup already in UTF-8 (no conversion).
    void writeRaw(QByteArrayView utf8);
    // <name>text</name>.
    void writeTextElement(const QString &name, const QString &text);
    void endElement();
    // Closes every open element; afterwards data() holds the document.
    void endDocument();

    // False once any call failed (the document is then incomplete).
    bool ok() const;
    // The first failing libxml2 call, its result code and libxml2's last message.
    QString errorText() const;
    QByteArray data() const;

    // Text escaped for element content or attribute values ("&", "<", ">", quotes).
    static QString escaped(const QString &text);

private:
    struct State;
    std::unique_ptr<State> d;
};
