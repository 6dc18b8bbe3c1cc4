// SPDX-License-Identifier: AGPL-3.0-or-later
// tinyxml's calls as the book reader uses them, and the entry of the module they are built into
// (EPubReader.cpp loads it).
#include "XmlTreeModule.h"

#include <tinyxml.h>

#include <QtGlobal>

namespace {

// Wraps tinyxml in plain functions and hands them out through one static table, the module's only
// export. parse gives the caller a tree to release with destroy; the other calls return pointers
// into that tree. A failed parse deletes its document and returns nullptr.
TiXmlNode *parse(const char *utf8)
{
    auto *document = new TiXmlDocument;
    document->Parse(utf8, nullptr, TIXML_ENCODING_UTF8);
    if (!document->Error())
        return document;
    delete document;
    return nullptr;
}

void destroy(TiXmlNode *document)
{
    delete document;
}

const TiXmlNode *firstChildElement(const TiXmlNode *node)
{
    return node->FirstChildElement();
}

const TiXmlNode *nextSiblingElement(const TiXmlNode *element)
{
    return element->NextSiblingElement();
}

const char *name(const TiXmlNode *element)
{
    return element->Value();
}

const char *text(const TiXmlNode *element)
{
    // ToElement is null for a node that is not an element, such as the document.
    const TiXmlElement *e = element->ToElement();
    return e ? e->GetText() : nullptr;
}

const char *attribute(const TiXmlNode *element, const char *name)
{
    const TiXmlElement *e = element->ToElement();
    return e ? e->Attribute(name) : nullptr;
}

// Filled by position, so the order must match the fields of XmlTreeTable.
const XmlTreeTable table{XmlTreeTable::Version, &parse,    &destroy, &firstChildElement,
                         &nextSiblingElement,   &name,     &text,    &attribute};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_xml_tree()
{
    return &table;
}
