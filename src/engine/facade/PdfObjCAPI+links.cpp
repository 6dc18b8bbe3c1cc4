// SPDX-License-Identifier: AGPL-3.0-or-later
// Links, text comments, annotations with their dictionaries, raw streams and the contents.
#include "PdfObjCAPI.h"
#include "PdfObjCAPI_p.h"

#include <engine/core/Str.h>
#include <engine/fitz/CPdfEngine.h>
#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PageElements.h>
#include <engine/fitz/PdfObjects.h>
#include <engine/fitz/PdfToc.h>
#include <engine/runtime/QzOs.h>

#include <QUrl>

#include <memory>

namespace {

using facadekeys::kPageNo;
using facadekeys::kRect;


// Takes ownership of s: the text is copied into a QString first and the buffer is then freed, so a
// caller must not touch the pointer afterwards. A null pointer gives a null QString.
QString takeString(qz_wchar *s)
{
    const QString out = s ? QString::fromUtf16(s) : QString();
    qz_free(s);
    return out;
}

QRectF qRect(const QlRect<double> &r)
{
    return QRectF(r.x, r.y, r.dx, r.dy);
}

// A link the reader can follow: a page of this document or a web address (or an address
// without a scheme).
QVariantMap linkDict(PageDestination *link, bool withRect)
{
    // An empty map is the answer for "nothing to follow"; getPdfLinks tests for it and leaves such
    // links out.
    const char *type = link->GetType();
    if (!type)
        return {};
    QVariantMap d;
    if (!strcmp(type, "ScrollTo")) {
        d.insert(QStringLiteral("type"), QStringLiteral("ScrollTo"));
        d.insert(kPageNo, link->GetDestPageNo());
    } else if (!strcmp(type, "LaunchURL")) {
        qz_wchar *value = link->GetValue();
        // The prefixes have to be tested before takeString, because that call frees the buffer
        // value points to.
        const bool web =
            value && (Str::StartsWithI(value, u"http:") || Str::StartsWithI(value, u"https:") ||
                      Str::StartsWithI(value, u"www."));
        const QString url = takeString(value);
        // An address without a scheme is kept as written: it names no file or script.
        const bool schemeless =
            !url.isEmpty() && QUrl(url, QUrl::TolerantMode).scheme().isEmpty();
        if (!web && !schemeless)
            return {};
        d.insert(QStringLiteral("type"), QStringLiteral("LaunchURL"));
        d.insert(QStringLiteral("URL"), url);
    } else {
        return {};
    }
    if (withRect)
        d.insert(kRect, qRect(link->GetRect()));
    return d;
}

// Returns the first entry whose key matches, and steps through one level of reference to its
// target. A reference without a target comes back as it is, so callers still have to check the
// kind. The pointer leads into dict and is valid only as long as dict lives unchanged.
const PdfValue *dictEntry(const PdfValue &dict, const char *key)
{
    for (const auto &[k, v] : dict.dict)
        if (k == key)
            return v.kind == PdfValue::Kind::Ref && !v.items.empty() ? &v.items[0] : &v;
    return nullptr;
}

} // namespace

bool PdfObjCAPI::isPdfLinksLoaded(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return false;
    if (ownPage(pageNo))
        return m->hasElements(pageNo);
    // Pages of a linked document are answered by that document's own facade, which must be given
    // linked->page, its own numbering, and not pageNo.
    auto linked = linkedFor(pageNo);
    return linked && linked->facade->isPdfLinksLoaded(linked->page);
}

QVariantList PdfObjCAPI::getPdfLinks(int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return {};
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        if (!linked)
            return {};
        QVariantList out;
        for (const QVariant &v : linked->facade->getPdfLinks(linked->page)) {
            QVariantMap d = v.toMap();
            // Page links from the linked document carry its page numbers and must be translated to
            // this view. Web links have no page number and pass through unchanged.
            if (d.contains(kPageNo)) {
                const int mapped = mapBack(linked->view, d.value(kPageNo).toInt(), pageNo);
                // A result of 0 means the target page has no counterpart in this view, so the link
                // would lead nowhere and is left out.
                if (!mapped)
                    continue;
                d.insert(kPageNo, mapped);
            }
            out.append(d);
        }
        return out;
    }
    QVariantList out;
    // The smart pointer frees the vector, but the elements in it are raw pointers that the loop
    // has to take over one by one. An early exit from the loop would leak the elements not yet
    // reached.
    std::unique_ptr<Vec<PageElement *>> elements(m->GetElements(pageNo));
    if (!elements)
        return out;
    for (int i = 0; i < elements->Count(); ++i) {
        std::unique_ptr<PageElement> el(elements->At(i));
        if (PageDestination *link = el->AsLink()) {
            const QVariantMap d = linkDict(link, true);
            if (!d.isEmpty())
                out.append(d);
        }
    }
    return out;
}

// Looks up the link under a point and returns the same kind of map as getPdfLinks, without the
// rectangle for own pages. An empty map means that no usable link lies there.
QVariantMap PdfObjCAPI::goPdfLinkPageNo(QPointF point, int pageNo)
{
    DisplayModel *m = model();
    if (!m)
        return {};
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        if (!linked)
            return {};
        QVariantMap d = linked->facade->goPdfLinkPageNo(point, linked->page);
        if (d.contains(kPageNo)) {
            const int mapped = mapBack(linked->view, d.value(kPageNo).toInt(), pageNo);
            // Unlike getPdfLinks, which skips one entry, an unmapped target empties the whole
            // answer here, since there is just one link to report.
            if (!mapped)
                return {};
            d.insert(kPageNo, mapped);
        }
        return d;
    }
    std::unique_ptr<PageElement> el(
        m->GetElementAtPos(pageNo, QlPoint<double>{point.x(), point.y()}));
    if (!el || !el->AsLink())
        return {};
    return linkDict(el->AsLink(), false);
}

// Reports the page elements that getPdfLinks passes over. Pages of linked documents are not
// forwarded here and give an empty list.
QVariantList PdfObjCAPI::getPdfComments(int pageNo)
{
    DisplayModel *m = model();
    if (!m || !ownPage(pageNo))
        return {};
    QVariantList out;
    std::unique_ptr<Vec<PageElement *>> elements(m->GetElements(pageNo));
    if (!elements)
        return out;
    for (int i = 0; i < elements->Count(); ++i) {
        std::unique_ptr<PageElement> el(elements->At(i));
        // Skipping still frees the element, because el already owns it.
        if (el->AsLink())
            continue;
        out.append(QVariantMap{{kPageNo, el->GetPageNo()},
                               {QStringLiteral("value"), takeString(el->GetValue())},
                               {kRect, qRect(el->GetRect())}});
    }
    return out;
}

// Turns a parsed PDF value into Qt values by recursion. An invalid QVariant stands for null or an
// unresolved reference, and containers drop such members: the array [1 null 3] becomes the list 1,
// 3, so positions may shift.
QVariant PdfObjCAPI::fzobj2OBJC(const PdfValue &value)
{
    switch (value.kind) {
    case PdfValue::Kind::Bool:
        return QVariant(value.boolean);
    case PdfValue::Kind::Int:
        return QVariant(qlonglong(value.integer));
    case PdfValue::Kind::Real:
        return QVariant(float(value.real));
    case PdfValue::Kind::String:
    case PdfValue::Kind::Name:
        // Strings and names look the same after this step. Code that needs to tell them apart has
        // to look at the PdfValue itself, as getPdfAnnotsBlock does.
        return QString::fromUtf8(value.text);
    case PdfValue::Kind::Array: {
        QVariantList list;
        for (const PdfValue &v : value.items) {
            const QVariant c = fzobj2OBJC(v);
            if (c.isValid())
                list.append(c);
        }
        return list;
    }
    case PdfValue::Kind::Dict: {
        QVariantMap map;
        for (const auto &[k, v] : value.dict) {
            const QVariant c = fzobj2OBJC(v);
            if (c.isValid())
                map.insert(QString::fromUtf8(k), c);
        }
        return map;
    }
    case PdfValue::Kind::Ref: {
        if (value.items.empty())
            return QVariant();
        const QVariant target = fzobj2OBJC(value.items[0]);
        if (!target.isValid())
            return QVariant();
        // A reference keeps its identity beside its target: object 12, generation 0, holding the
        // integer 5 becomes Numgen (12, 0) and Indirect 5.
        return QVariantMap{{QStringLiteral("Numgen"), QVariantList{value.num, value.gen}},
                           {QStringLiteral("Indirect"), target}};
    }
    case PdfValue::Kind::Null:
        break;
    }
    return QVariant();
}

// Calls block synchronously, once for each annotation whose dictionary could be converted. A
// missing engine, a page of another document or an empty block means no call at all.
void PdfObjCAPI::getPdfAnnotsBlock(int pageNo,
                                   const std::function<void(const QVariantMap &)> &block)
{
    BaseEngine *e = engine();
    if (!e || !ownPage(pageNo) || !block)
        return;
    // Just the vector is owned here. The annotations themselves are not freed, since their
    // pointers are handed on in the map under "annot" and copyAnnotToBitmap reads them back from
    // there.
    std::unique_ptr<Vec<void *>> annots(e->GetAnnots(pageNo));
    if (!annots)
        return;
    for (int i = 0; i < annots->Count(); ++i) {
        void *annot = annots->At(i);
        const PdfAnnotInfo a = readAnnotation(e, annot);
        const QVariant info = fzobj2OBJC(a.info);
        if (!info.isValid())
            continue;
        auto name = [&](const char *key) {
            const PdfValue *v = dictEntry(a.info, key);
            // A missing key and a value of another kind both give a null QString. The contents
            // entry below falls back to an empty string that is not null.
            return v && v->kind == PdfValue::Kind::Name ? QString::fromUtf8(v->text) : QString();
        };
        const PdfValue *contents = dictEntry(a.info, "Contents");
        QVariantMap d{
            {kRect, qRect(a.rect)},
            {QStringLiteral("annot"), QVariant::fromValue(annot)},
            {kPageNo, pageNo},
            {QStringLiteral("subtype"), name("Subtype")},
            {QStringLiteral("name"), name("Name")},
            {QStringLiteral("contents"), contents && contents->kind == PdfValue::Kind::String
                                             ? QString::fromUtf8(contents->text)
                                             : QString("")},
            {QStringLiteral("info"), info}};
        block(d);
    }
}

QByteArray PdfObjCAPI::loadStreamFromNumGen(int num, int gen)
{
    std::string bytes;
    BaseEngine *e = engine();
    // The leading :: selects the free function; without it the name would resolve to this method.
    if (!e || !::loadStreamFromNumGen(e, num, gen, &bytes))
        return QByteArray();
    // Passing the size keeps zero bytes inside the stream, and QByteArray copies the data, so it
    // outlives the local string.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::optional<QVariantList> PdfObjCAPI::getTOC()
{
    DisplayModel *m = model();
    if (!m)
        return std::nullopt;
    CPdfEngine *engine = m->pdfEngine();
    std::optional<QVariantList> out;
    // The tree is converted into Qt values that own their text before it is deleted. Without a
    // tree the result stays nullopt, which differs from an empty list.
    if (CPdfTocItem *root = engine->GetToCTree()) {
        out = getTOC(root);
        delete root;
    }
    engine->ReleaseToCTree();
    return out;
}

QVariantList PdfObjCAPI::getTOC(const CPdfTocItem *item)
{
    QVariantList out;
    // Siblings are walked in a loop and children by recursion, so the call depth follows the
    // nesting of the contents and not their length. An item without children has no
    // childrenContents key.
    for (; item; item = item->next) {
        QVariantMap entry{{QStringLiteral("title"), QString::fromUtf16(item->title)},
                          {QStringLiteral("link"), item->pageNo}};
        if (item->child)
            entry.insert(QStringLiteral("childrenContents"), getTOC(item->child));
        out.append(entry);
    }
    return out;
}
