// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfPageEditor.h"

#include "FitzContext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// Writes the document with unused objects dropped and streams compressed (throws as MuPDF does).
void saveCompacted(fz_context *ctx, pdf_document *doc, const QByteArray &fileName)
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = 1;
    opts.do_compress = 1;
    pdf_save_document(ctx, doc, fileName.constData(), &opts);
}

// Null covers both a file that will not open and a password that is refused, so callers have one
// failure to test. The password is tried only when the document asks for one. A document that is
// returned belongs to the caller, who must drop it.
pdf_document *openPdf(fz_context *ctx, const QString &path, const QString &password)
{
    pdf_document *doc = nullptr;
    const QByteArray p = QFile::encodeName(path);
    // MuPDF's fz_try rests on setjmp, so a local that changes inside the try must be named to
    // fz_var or its value after a throw is undefined. The same holds for the fz_var lines further
    // down.
    fz_var(doc);
    fz_try(ctx) doc = pdf_open_document(ctx, p.constData());
    fz_catch(ctx) return nullptr;
    if (pdf_needs_password(ctx, doc)) {
        const QByteArray pw = password.toUtf8();
        if (!pdf_authenticate_password(ctx, doc, pw.constData())) {
            pdf_drop_document(ctx, doc);
            return nullptr;
        }
    }
    return doc;
}

// Can throw, so it is called inside an fz_try. MediaBox and Rotate are looked up as inheritable
// keys because a page may leave them to its parents in the page tree. The page object is borrowed
// from the document and is not dropped here.
PdfPageEditor::PageInfo infoOf(fz_context *ctx, pdf_document *doc, int index)
{
    PdfPageEditor::PageInfo info;
    pdf_obj *page = pdf_lookup_page_obj(ctx, doc, index);
    fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
    // A box that is missing or has no area would give a page without a size, so it is replaced by
    // a fixed one at the origin.
    if (fz_is_empty_rect(box))
        box = fz_make_rect(0, 0, 612, 792);
    info.x = box.x0;
    info.y = box.y0;
    info.width = box.x1 - box.x0;
    info.height = box.y1 - box.y0;
    // The remainder keeps the sign of the file's value, so a negative turn is lifted by 360: -90
    // becomes 270, and 450 becomes 90. The result lies in 0 to 359.
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    if (r < 0)
        r += 360;
    info.rotation = r;
    return info;
}

// Puts a saved partial file in place by one rename, which replaces a file of that name at
// once: a reader of the target never sees half a file, and a failure leaves the old one. A
// failed save (`saveError`) only removes the partial file. Answers why it failed, or nothing.
QString putInPlace(const QString &partial, const QString &target, const QString &saveError,
                   const QString &renameError)
{
    // The order of the two tests matters: the rename is tried only after a save without error, so
    // an incomplete file never takes the target's name.
    if (saveError.isEmpty()
        && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0)
        return {};
    QFile::remove(partial);
    // A save error comes first because the rename was then not even tried.
    return saveError.isEmpty() ? renameError : saveError;
}

} // namespace

namespace PdfPageEditor {

QVector<PageInfo> pages(const QString &path, const QString &password)
{
    QVector<PageInfo> out;
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return out;
    pdf_document *doc = openPdf(ctx, path, password);
    if (!doc)
        return out;
    fz_try(ctx)
    {
        const int n = pdf_count_pages(ctx, doc);
        for (int i = 0; i < n; ++i)
            out << infoOf(ctx, doc, i);
    }
    // A throw on one page discards the pages read before it, so the caller gets the whole list or
    // an empty one.
    fz_catch(ctx) out.clear();
    pdf_drop_document(ctx, doc);
    return out;
}

// The edits change the open document in memory and nothing is written until all have passed, so
// one bad edit gives up the whole batch. Each index refers to the numbering the edits before it
// left: after a blank page is inserted at 0, the former page 0 is page 1 for the next edit.
bool apply(const QString &source, const QString &target, const QVector<Edit> &edits,
           QString *error, const QString &password)
{
    // `error` may be null. The constant false lets a caller report and return in one statement.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return fail(QStringLiteral("the PDF library did not start"));
    pdf_document *doc = openPdf(ctx, source, password);
    if (!doc)
        return fail(QStringLiteral("the document cannot be read"));
    QString why;
    pdf_document *other = nullptr;
    pdf_obj *moved = nullptr;
    // The partial file sits in the target's own directory, which lets the final step be a plain
    // rename.
    const QString partial = target + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    fz_var(other);
    fz_var(moved);
    fz_try(ctx)
    {
        for (const Edit &e : edits) {
            // Counted anew for each edit, since the edit before may have added or removed a page.
            const int count = pdf_count_pages(ctx, doc);
            switch (e.kind) {
            case Edit::InsertBlank: {
                // An empty document is refused here because the new page takes its size from an
                // existing one, and the clamp below would otherwise get an upper bound of -1,
                // under its lower bound.
                if (e.index < 0 || e.index > count || count == 0)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "insert position out of range");
                // An out-of-range `like` is no error: 9 in a document of 4 pages uses page 3.
                const int like = std::clamp(e.like, 0, count - 1);
                const PageInfo g = infoOf(ctx, doc, like);
                const fz_rect box = fz_make_rect(float(g.x), float(g.y), float(g.x + g.width),
                                                 float(g.y + g.height));
                pdf_obj *resources = pdf_new_dict(ctx, doc, 1);
                fz_buffer *contents = fz_new_buffer(ctx, 1);
                pdf_obj *page = nullptr;
                fz_var(page);
                // pdf_add_page only creates the page object; it joins the page tree through
                // pdf_insert_page below. The page holds its own references to the resources and
                // contents, so the local ones are dropped whether or not the call throws.
                fz_try(ctx) page = pdf_add_page(ctx, doc, box, g.rotation, resources, contents);
                fz_always(ctx)
                {
                    pdf_drop_obj(ctx, resources);
                    fz_drop_buffer(ctx, contents);
                }
                // Passed on to the outer fz_catch, which records the message and ends the edits.
                // The inner try exists only to release the locals.
                fz_catch(ctx) fz_rethrow(ctx);
                fz_try(ctx) pdf_insert_page(ctx, doc, e.index, page);
                fz_always(ctx) pdf_drop_obj(ctx, page);
                fz_catch(ctx) fz_rethrow(ctx);
                break;
            }
            case Edit::InsertFromFile: {
                if (e.index < 0 || e.index > count)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "insert position out of range");
                // Opened without a password, so a file that needs one counts as unreadable.
                other = openPdf(ctx, e.sourcePath, QString());
                if (!other)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "the inserted page's file cannot be read");
                if (e.sourcePage < 0 || e.sourcePage >= pdf_count_pages(ctx, other))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "the inserted page does not exist");
                // Grafting copies the page and the objects it needs into `doc`, so the other file
                // can be closed straight after.
                pdf_graft_page(ctx, doc, e.index, other, e.sourcePage);
                pdf_drop_document(ctx, other);
                other = nullptr;
                break;
            }
            case Edit::Delete:
                // A count below 2 is refused so that the last page cannot be deleted.
                if (e.index < 0 || e.index >= count || count < 2)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "page out of range");
                pdf_delete_page(ctx, doc, e.index);
                break;
            case Edit::Swap: {
                // Sorting the two indices makes their order in the edit irrelevant, and leaves one
                // lower and one upper bound to check.
                const int a = std::min(e.index, e.other);
                const int b = std::max(e.index, e.other);
                if (a < 0 || b >= count || a == b)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "page out of range");
                // The later page is taken out of the tree and put back before the earlier one,
                // then the earlier one (now one further) goes where the later one was.
                moved = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, b));
                // The reference kept above holds the page object while it is out of the tree. With
                // pages A B C D and a swap of 1 and 3, D goes before B to give A D B C; then B,
                // now at 2, is taken out and put back at 3, giving A D C B.
                pdf_delete_page(ctx, doc, b);
                pdf_insert_page(ctx, doc, a, moved);
                pdf_drop_obj(ctx, moved);
                moved = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, a + 1));
                pdf_delete_page(ctx, doc, a + 1);
                pdf_insert_page(ctx, doc, b, moved);
                pdf_drop_obj(ctx, moved);
                moved = nullptr;
                break;
            }
            }
        }
        pdf_write_options opts = pdf_default_write_options;
        opts.do_garbage = 1;
        // MuPDF loads objects from the source lazily, even during the save, so the output needs a
        // file of its own when source and target are the same path.
        pdf_save_document(ctx, doc, partialName.constData(), &opts);
    }
    fz_catch(ctx)
    {
        why = QString::fromUtf8(fz_caught_message(ctx));
    }
    if (moved)
        pdf_drop_obj(ctx, moved);
    // Still set only when an edit threw between opening the inserted file and closing it.
    if (other)
        pdf_drop_document(ctx, other);
    // Closed before the rename, since the target may be the very file that was open as the source.
    pdf_drop_document(ctx, doc);
    why = putInPlace(partial, target, why, QStringLiteral("the edited document cannot be written"));
    return why.isEmpty() || fail(why);
}

// Starts from an empty document and appends page by page, with one source open at a time. A source
// that cannot be opened ends the whole run, and the target is touched only by the final rename.
bool concatenate(const QStringList &sources, const QString &target, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return fail(QStringLiteral("the PDF library did not start"));
    const QString partial = target + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    pdf_document *out = nullptr;
    pdf_document *src = nullptr;
    pdf_graft_map *map = nullptr;
    QString why;
    fz_var(out);
    fz_var(src);
    fz_var(map);
    fz_try(ctx)
    {
        out = pdf_create_document(ctx);
        int total = 0;
        for (const QString &path : sources) {
            src = openPdf(ctx, path, QString());
            if (!src)
                fz_throw(ctx, FZ_ERROR_GENERIC, "a part of the document cannot be read");
            // One map per source, so objects its pages share are copied once.
            map = pdf_new_graft_map(ctx, out);
            const int n = pdf_count_pages(ctx, src);
            // Page position -1 appends at the end, which keeps the order of the sources and of the
            // pages within each.
            for (int i = 0; i < n; ++i)
                pdf_graft_mapped_page(ctx, map, -1, src, i);
            total += n;
            // A graft map belongs to one source document, so it goes before that document is
            // closed. The nulls set here keep the clean-up after the try from releasing either one
            // twice.
            pdf_drop_graft_map(ctx, map);
            map = nullptr;
            pdf_drop_document(ctx, src);
            src = nullptr;
        }
        // Thrown rather than returned, so this case passes through the same clean-up as a failed
        // save.
        if (total == 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "there are no pages to write");
        saveCompacted(ctx, out, partialName);
    }
    fz_catch(ctx)
    {
        why = QString::fromUtf8(fz_caught_message(ctx));
    }
    // MuPDF's drop functions accept null, so these need no tests. After a run without errors only
    // `out` is still set.
    pdf_drop_graft_map(ctx, map);
    pdf_drop_document(ctx, src);
    pdf_drop_document(ctx, out);
    why = putInPlace(partial, target, why, QStringLiteral("the document cannot be written"));
    return why.isEmpty() || fail(why);
}

// The file is both source and target: it is read, changed in memory, saved beside itself and then
// replaced. One page stays loaded across neighbouring annotations, so a list grouped by page loads
// each page once.
bool annotate(const QString &path, const QList<Annotation> &annotations, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    fz_context *ctx = fitz::threadContext();
    if (!ctx)
        return fail(QStringLiteral("the PDF library did not start"));
    pdf_document *doc = openPdf(ctx, path, QString());
    if (!doc)
        return fail(QStringLiteral("the document cannot be read"));
    const QString partial = path + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    QString why;
    pdf_page *page = nullptr;
    pdf_annot *annot = nullptr;
    fz_var(page);
    fz_var(annot);
    // Normalising first turns a rectangle with a negative width or height into ordered corners:
    // left 50 with width -20 becomes 30 to 50.
    const auto toRect = [](const QRectF &r) {
        const QRectF n = r.normalized();
        return fz_make_rect(float(n.left()), float(n.top()), float(n.right()), float(n.bottom()));
    };
    fz_try(ctx)
    {
        const int count = pdf_count_pages(ctx, doc);
        // No valid page is -1, so the first annotation that is not skipped loads its page.
        int open = -1;
        for (const Annotation &a : annotations) {
            if (a.page < 0 || a.page >= count)
                fz_throw(ctx, FZ_ERROR_GENERIC, "an annotation's page does not exist");
            const bool lines = a.kind == Annotation::Highlight || a.kind == Annotation::Underline;
            // A highlight or underline without line pieces has nothing to cover. It is skipped
            // before anything is created, but after its page number was checked.
            if (lines && a.quads.isEmpty())
                continue;
            if (a.page != open) {
                fz_drop_page(ctx, page ? &page->super : nullptr);
                // Cleared before the load, because a throw there would otherwise leave the
                // clean-up below with a page already released.
                page = nullptr;
                page = pdf_load_page(ctx, doc, a.page);
                open = a.page;
            }
            // The `enum` keyword is needed: MuPDF also has a function named pdf_annot_type, which
            // hides the type's plain name.
            const enum pdf_annot_type type = a.kind == Annotation::Highlight ? PDF_ANNOT_HIGHLIGHT
                : a.kind == Annotation::Underline                             ? PDF_ANNOT_UNDERLINE
                : a.kind == Annotation::Square                                ? PDF_ANNOT_SQUARE
                                                                              : PDF_ANNOT_TEXT;
            annot = pdf_create_annot(ctx, page, type);
            // An invalid colour leaves the annotation as pdf_create_annot made it.
            if (a.colour.isValid()) {
                const float rgb[3] = {float(a.colour.redF()), float(a.colour.greenF()),
                                      float(a.colour.blueF())};
                pdf_set_annot_color(ctx, annot, 3, rgb);
            }
            switch (a.kind) {
            case Annotation::Highlight:
            case Annotation::Underline:
                // One annotation takes all the line pieces, so an excerpt over three lines is a
                // single entry.
                for (const QRectF &q : a.quads)
                    pdf_add_annot_quad_point(ctx, annot, fz_quad_from_rect(toRect(q)));
                break;
            case Annotation::Square:
                pdf_set_annot_rect(ctx, annot, toRect(a.rect));
                pdf_set_annot_border(ctx, annot, 2);
                break;
            case Annotation::Text: {
                pdf_set_annot_rect(ctx, annot, toRect(a.rect));
                pdf_set_annot_icon_name(ctx, annot, "Comment");
                // The pop-up opens beside the icon, within the page where there is room.
                const fz_rect box = pdf_bound_page(ctx, page);
                const QRectF icon = a.rect.normalized();
                const double w = 220, h = 140;
                // On a page from 0 to 595 with an icon from 500 to 520, the right side would give
                // 524 to 744, which is too far, so x becomes 500 - 4 - 220 = 276. The left page
                // edge is the limit when neither side has room.
                double x = icon.right() + 4;
                if (x + w > box.x1)
                    x = std::max(double(box.x0), icon.left() - 4 - w);
                // On a page from 0 to 842, an icon at 800 gives y = 702, so the pop-up ends at the
                // bottom edge. The inner max keeps the clamp's bounds in order on a page less than
                // 140 high.
                const double y = std::clamp(icon.top(), double(box.y0), std::max(double(box.y0), box.y1 - h));
                pdf_set_annot_popup(ctx, annot, toRect(QRectF(x, y, w, h)));
                break;
            }
            }
            const QByteArray text = a.contents.toUtf8();
            pdf_set_annot_contents(ctx, annot, text.constData());
            // Comes after all properties are set, since it builds the annotation's appearance from
            // them.
            pdf_update_annot(ctx, annot);
            pdf_drop_annot(ctx, annot);
            annot = nullptr;
        }
        fz_drop_page(ctx, page ? &page->super : nullptr);
        page = nullptr;
        saveCompacted(ctx, doc, partialName);
    }
    fz_catch(ctx)
    {
        why = QString::fromUtf8(fz_caught_message(ctx));
    }
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, page ? &page->super : nullptr);
    // Closed before the rename, because this file is the one being replaced.
    pdf_drop_document(ctx, doc);
    why = putInPlace(partial, path, why, QStringLiteral("the annotated document cannot be written"));
    return why.isEmpty() || fail(why);
}

} // namespace PdfPageEditor
