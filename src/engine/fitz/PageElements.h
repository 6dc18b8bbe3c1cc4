// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Things on a page the reader can act on: links (to a page of the document, to a web address,
// to a file) and text comments. Rectangles are in page space (points, y upward), normalised.
// Free of MuPDF and Qt.

#include <engine/core/QlGeometry.h>
#include <engine/runtime/QzTypes.h>

#include <string>

class PageDestination;

class PageElement
{
public:
    virtual ~PageElement() = default;
    virtual QlRect<double> GetRect() = 0;
    // A new qz_malloc'ed UTF-16 string (the caller frees it with qz_free), or null.
    virtual qz_wchar *GetValue() = 0;
    // The page the element is on (−1 for outline entries).
    virtual int GetPageNo() = 0;
    virtual PageDestination *AsLink() { return nullptr; }
};

class PageDestination : public PageElement
{
public:
    // "ScrollTo" (a page of this document), "LaunchURL", "LaunchFile", "LaunchEmbedded", an
    // action's name, or null.
    virtual const char *GetType() = 0;
    // The 1-based target page of a "ScrollTo" link, 0 otherwise.
    virtual int GetDestPageNo() = 0;
};

// Link kinds: go-to inside the document, web address, file, named action.
enum class LinkKind { GoTo = 0, Uri = 1, Launch = 2, Named = 3 };

class PdfLink final : public PageDestination
{
public:
    PdfLink(LinkKind kind, QlRect<double> rect, std::string target, int destPageNo, int pageNo,
            int embeddedObject = 0);
    QlRect<double> GetRect() override { return m_rect; }
    qz_wchar *GetValue() override;
    int GetPageNo() override { return m_pageNo; }
    PageDestination *AsLink() override { return this; }
    const char *GetType() override;
    int GetDestPageNo() override { return m_destPageNo; }
    LinkKind kind() const { return m_kind; }
    const std::string &target() const { return m_target; }   // UTF-8 URI, file or action
    // The object number of an embedded file's stream (for SaveEmbedded), 0 when none.
    int embeddedObject() const { return m_embeddedObject; }

private:
    LinkKind m_kind;
    QlRect<double> m_rect;
    std::string m_target;
    int m_destPageNo;
    int m_pageNo;
    int m_embeddedObject;
};

class PdfComment final : public PageElement
{
public:
    PdfComment(QlRect<double> rect, std::string contents, int pageNo);
    QlRect<double> GetRect() override { return m_rect; }
    qz_wchar *GetValue() override;
    int GetPageNo() override { return m_pageNo; }

private:
    QlRect<double> m_rect;
    std::string m_contents;
    int m_pageNo;
};

// True when x0 ≤ x < x1 and y0 ≤ y < y1, the rectangle's corners in either order.
bool pointInRect(QlPoint<double> pt, QlRect<double> rect);
