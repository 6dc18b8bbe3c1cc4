// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline and the embedded files as one table of contents. The outline is walked by the
// engine itself rather than by MuPDF's loader, which gives up on a whole outline when an entry
// refers back to one already read: here the tree simply ends at the repeat. Depth and entry
// count are bounded too, so a hostile file cannot exhaust the stack or memory.
#include "CPdfEngine.h"

#include "CPdfEngine_p.h"
#include "FitzContext.h"
#include "PdfToc.h"

#include <engine/core/Str.h>
#include <engine/runtime/QzOs.h>

#include <cstring>
#include <set>

namespace {

constexpr int kMaxOutlineDepth = 64;
constexpr int kMaxTocEntries = 100000;

// --- MuPDF operations: C values only in these frames ---

// The 1-based page a destination (array, dictionary with D, name or string) points to; 0 for
// none. Raises MuPDF errors.
int destPage(fz_context *ctx, pdf_document *doc, pdf_obj *dest)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = pdf_lookup_dest(ctx, doc, dest);
    if (pdf_is_dict(ctx, dest))
        dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    if (pdf_is_array(ctx, dest))
        dest = pdf_array_get(ctx, dest, 0);
    if (pdf_is_int(ctx, dest))
        return pdf_to_int(ctx, dest) + 1;
    if (!pdf_is_dict(ctx, dest))
        return 0;
    const int n = pdf_lookup_page_number(ctx, doc, dest);
    return n >= 0 ? n + 1 : 0;
}

struct RawEntry
{
    char *title;        // fz_malloc'ed, may be null
    int count;
    pdf_obj *first;     // borrowed
    pdf_obj *next;      // borrowed
    int kind;           // -1 none, else LinkKind
    char *target;       // fz_malloc'ed, may be null
    int page;
};

// The name of an embedded-file entry: its UF (Unicode) name, else F, else the string itself.
const char *fileSpecName(fz_context *ctx, pdf_obj *spec)
{
    if (pdf_is_dict(ctx, spec)) {
        pdf_obj *uf = pdf_dict_get(ctx, spec, PDF_NAME(UF));
        return pdf_to_text_string(ctx, uf ? uf : pdf_dict_get(ctx, spec, PDF_NAME(F)));
    }
    return pdf_to_text_string(ctx, spec);
}

int readEntry(fz_context *ctx, pdf_document *doc, pdf_obj *obj, RawEntry *e) noexcept
{
    std::memset(e, 0, sizeof *e);
    e->kind = -1;
    int ok = 1;
    fz_var(ok);
    fz_try(ctx)
    {
        if (pdf_dict_get(ctx, obj, PDF_NAME(Title)))
            e->title = fz_strdup(ctx, pdf_dict_get_text_string(ctx, obj, PDF_NAME(Title)));
        e->count = pdf_dict_get_int(ctx, obj, PDF_NAME(Count));
        e->first = pdf_dict_get(ctx, obj, PDF_NAME(First));
        e->next = pdf_dict_get(ctx, obj, PDF_NAME(Next));
        pdf_obj *dest = pdf_dict_get(ctx, obj, PDF_NAME(Dest));
        pdf_obj *action = pdf_dict_get(ctx, obj, PDF_NAME(A));
        if (dest) {
            e->kind = 0;
            e->page = destPage(ctx, doc, dest);
        } else if (action) {
            pdf_obj *s = pdf_dict_get(ctx, action, PDF_NAME(S));
            if (pdf_name_eq(ctx, s, PDF_NAME(GoTo))) {
                e->kind = 0;
                e->page = destPage(ctx, doc, pdf_dict_get(ctx, action, PDF_NAME(D)));
            } else if (pdf_name_eq(ctx, s, PDF_NAME(URI))) {
                e->kind = 1;
                e->target = fz_strdup(ctx, pdf_dict_get_text_string(ctx, action, PDF_NAME(URI)));
            } else if (pdf_name_eq(ctx, s, PDF_NAME(Launch)) || pdf_name_eq(ctx, s, PDF_NAME(GoToR))) {
                e->kind = 2;
                e->target = fz_strdup(ctx, fileSpecName(ctx, pdf_dict_get(ctx, action, PDF_NAME(F))));
            } else if (pdf_name_eq(ctx, s, PDF_NAME(Named))) {
                e->kind = 3;
                e->target = fz_strdup(ctx, pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(N))));
            }
        }
    }
    fz_catch(ctx)
    {
        fz_free(ctx, e->title);
        fz_free(ctx, e->target);
        e->title = e->target = nullptr;
        ok = 0;
    }
    return ok;
}

pdf_obj *outlineFirst(fz_context *ctx, pdf_document *doc) noexcept
{
    pdf_obj *first = nullptr;
    fz_var(first);
    fz_try(ctx)
    {
        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        first = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)), PDF_NAME(First));
    }
    fz_catch(ctx) { first = nullptr; }
    return first;
}

pdf_obj *loadAttachmentTree(fz_context *ctx, pdf_document *doc) noexcept
{
    pdf_obj *tree = nullptr;
    fz_var(tree);
    fz_try(ctx) { tree = pdf_load_name_tree(ctx, doc, PDF_NAME(EmbeddedFiles)); }
    fz_catch(ctx) { tree = nullptr; }
    return tree;
}

// Entry i of the embedded files: its name, file name and stream object. 0 on failure.
int readAttachment(fz_context *ctx, pdf_obj *tree, int i, char **title, char **file,
                   int *object, int *isFileSpec) noexcept
{
    *title = *file = nullptr;
    *object = 0;
    *isFileSpec = 0;
    int ok = 1;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj *key = pdf_dict_get_key(ctx, tree, i);
        pdf_obj *spec = pdf_dict_get_val(ctx, tree, i);
        *title = fz_strdup(ctx, pdf_is_name(ctx, key) ? pdf_to_name(ctx, key)
                                                      : pdf_to_text_string(ctx, key));
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, spec, PDF_NAME(Type)), PDF_NAME(Filespec))) {
            *isFileSpec = 1;
            *file = fz_strdup(ctx, fileSpecName(ctx, spec));
            pdf_obj *ef = pdf_dict_get(ctx, spec, PDF_NAME(EF));
            pdf_obj *stream = pdf_dict_get(ctx, ef, PDF_NAME(UF));
            if (!stream)
                stream = pdf_dict_get(ctx, ef, PDF_NAME(F));
            *object = pdf_to_num(ctx, stream);
        }
    }
    fz_catch(ctx)
    {
        fz_free(ctx, *title);
        fz_free(ctx, *file);
        *title = *file = nullptr;
        ok = 0;
    }
    return ok;
}

// The page of a named destination, looked up as a string and as a name.
int namedDestPage(fz_context *ctx, pdf_document *doc, const char *utf8) noexcept
{
    pdf_obj *asString = nullptr;
    pdf_obj *asName = nullptr;
    int page = 0;
    fz_var(asString);
    fz_var(asName);
    fz_var(page);
    fz_try(ctx)
    {
        asString = pdf_new_string(ctx, utf8, std::strlen(utf8));
        page = destPage(ctx, doc, asString);
        if (!page) {
            asName = pdf_new_name(ctx, utf8);
            page = destPage(ctx, doc, asName);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, asString);
        pdf_drop_obj(ctx, asName);
    }
    fz_catch(ctx) { page = 0; }
    return page;
}

// An identity for an outline entry: its object number, or its address when direct.
uintptr_t entryIdentity(fz_context *ctx, pdf_obj *obj)
{
    if (pdf_is_indirect(ctx, obj))
        return uintptr_t(pdf_to_num(ctx, obj)) << 1;
    return reinterpret_cast<uintptr_t>(obj) | 1;
}

void walkOutline(fz_context *ctx, pdf_document *doc, pdf_obj *obj, std::set<uintptr_t> &visited,
                 std::vector<CPdfEngine::TocEntry> &out, int depth, int &total)
{
    // Siblings in a loop, children by recursion (bounded depth).
    for (pdf_obj *cur = obj; cur && total < kMaxTocEntries;) {
        if (!visited.insert(entryIdentity(ctx, cur)).second)
            return;
        RawEntry raw;
        if (!readEntry(ctx, doc, cur, &raw))
            return;
        CPdfEngine::TocEntry entry;
        entry.title = raw.title ? raw.title : "";
        entry.count = raw.count;
        if (raw.kind >= 0)
            entry.link = CPdfEngine::LinkRecord{raw.kind, {0, 0, 0, 0},
                                                raw.target ? raw.target : "", raw.page};
        fz_free(ctx, raw.title);
        fz_free(ctx, raw.target);
        ++total;
        if (raw.first && depth < kMaxOutlineDepth)
            walkOutline(ctx, doc, raw.first, visited, entry.children, depth + 1, total);
        out.push_back(std::move(entry));
        cur = raw.next;
    }
}

CPdfTocItem *buildTree(const std::vector<CPdfEngine::TocEntry> &entries, int &id)
{
    CPdfTocItem *head = nullptr;
    CPdfTocItem **tail = &head;
    for (const CPdfEngine::TocEntry &e : entries) {
        qz_wchar *title = Str::ToWideChar(e.title.c_str(), 1);
        if (!title)
            title = static_cast<qz_wchar *>(qz_malloc(sizeof(qz_wchar)));
        if (title && e.title.empty())
            title[0] = 0;
        const LinkKind kind = e.link.kind >= 0 ? LinkKind(e.link.kind) : LinkKind::GoTo;
        const int page = e.link.kind == int(LinkKind::GoTo) ? e.link.destPageNo : 0;
        auto *item = new CPdfTocItem(title, e.count >= 0, page, ++id,
                                     PdfLink(kind, {0, 0, 0, 0}, e.link.target, page, -1,
                                             e.embeddedObject));
        item->child = buildTree(e.children, id);
        *tail = item;
        tail = &item->next;
    }
    return head;
}

} // namespace

CPdfTocItem::CPdfTocItem(qz_wchar *title_, bool open_, int pageNo_, int id_, PdfLink link_)
    : title(title_), open(open_), pageNo(pageNo_), id(id_), link(std::move(link_))
{
}

CPdfTocItem::~CPdfTocItem()
{
    delete child;
    // Long sibling lists are released in a loop, not by recursion.
    CPdfTocItem *n = next;
    while (n) {
        CPdfTocItem *after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
    qz_free(title);
}

CPdfTocItem *CPdfEngine::GetToCTree()
{
    fz_context *ctx = fitz::threadContext();
    if (!ctx || !m_doc)
        return nullptr;
    SafeLockGuard doc(m_docLock);
    if (!m_outline) {
        m_outline = std::make_unique<std::vector<TocEntry>>();
        std::set<uintptr_t> visited;
        int total = 0;
        if (pdf_obj *first = outlineFirst(ctx, m_doc)) {
            struct PageTreeHold
            {
                fz_context *ctx;
                pdf_document *doc;
                bool held = fitz::holdPageTree(ctx, doc);
                ~PageTreeHold()
                {
                    if (held)
                        fitz::releasePageTree(ctx, doc);
                }
            } hold{ctx, m_doc};
            walkOutline(ctx, m_doc, first, visited, *m_outline, 0, total);
        }
    }
    if (!m_attachments) {
        m_attachments = std::make_unique<std::vector<TocEntry>>();
        if (pdf_obj *tree = loadAttachmentTree(ctx, m_doc)) {
            const int n = pdf_dict_len(ctx, tree);
            for (int i = 0; i < n && i < kMaxTocEntries; ++i) {
                char *title = nullptr, *file = nullptr;
                int object = 0, isFileSpec = 0;
                if (!readAttachment(ctx, tree, i, &title, &file, &object, &isFileSpec))
                    continue;
                TocEntry e;
                e.title = title ? title : "";
                if (isFileSpec)
                    e.link = LinkRecord{int(LinkKind::Launch), {0, 0, 0, 0}, file ? file : "", 0};
                e.embeddedObject = object;
                fz_free(ctx, title);
                fz_free(ctx, file);
                m_attachments->push_back(std::move(e));
            }
            pdf_drop_obj(ctx, tree);
        }
    }
    int id = 0;
    CPdfTocItem *outline = buildTree(*m_outline, id);
    CPdfTocItem *files = buildTree(*m_attachments, id);
    if (!outline)
        return files;
    CPdfTocItem *last = outline;
    while (last->next)
        last = last->next;
    last->next = files;
    return outline;
}

bool CPdfEngine::HasToCTree()
{
    SafeLockGuard doc(m_docLock);
    return (m_outline && !m_outline->empty()) || (m_attachments && !m_attachments->empty());
}

void CPdfEngine::ReleaseToCTree()
{
    {
        SafeLockGuard doc(m_docLock);
        m_outline.reset();
        m_attachments.reset();
    }
    // Collecting takes the pages lock, which is always taken before the document lock (a
    // render asking a page box holds pages, then waits for document): holding the document
    // lock here would deadlock against it.
    RunGC();
}

int CPdfEngine::GetNamedDestPageNo(const qz_wchar *name)
{
    fz_context *ctx = fitz::threadContext();
    if (!ctx || !m_doc || !name)
        return 0;
    char *utf8 = Str::ToMultiByte(name, 1);
    if (!utf8)
        return 0;
    int page;
    {
        SafeLockGuard doc(m_docLock);
        page = namedDestPage(ctx, m_doc, utf8);
    }
    qz_free(utf8);
    return page;
}
