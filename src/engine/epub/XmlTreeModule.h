// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The XML reader of a book's container, package and contents (tinyxml) is a module of its own,
// loaded the first time a book is read (EPubReader.cpp): a start maps none of it. It needs nothing
// from the program. Its nodes cross as pointers to a class the reader never looks into.
class TiXmlNode;

struct XmlTreeTable
{
    static constexpr int Version = 1;
    int version;
    // The document tree of a NUL-ended UTF-8 text; nullptr when the text is not well-formed.
    TiXmlNode *(*parse)(const char *utf8);
    void (*destroy)(TiXmlNode *document);
    // The first child element of a document or element, the next element after one; nullptr
    // when there is none.
    const TiXmlNode *(*firstChildElement)(const TiXmlNode *node);
    const TiXmlNode *(*nextSiblingElement)(const TiXmlNode *element);
    // An element's name as written, prefix and all.
    const char *(*name)(const TiXmlNode *element);
    // The text of an element whose first child is text; nullptr otherwise.
    const char *(*text)(const TiXmlNode *element);
    // nullptr when the element has no such attribute.
    const char *(*attribute)(const TiXmlNode *element, const char *name);
};
