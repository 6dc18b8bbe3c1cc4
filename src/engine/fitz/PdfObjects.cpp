// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PdfObjects.h"

#include "CPdfEngine.h"
#include "FitzContext.h"

#include <engine/core/SafeLock.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <set>

namespace {

// Appends one code point as one to four bytes. U+20AC takes the three-byte branch: 0xE0|2,
// 0x80|0x02, 0x80|0x2C, giving E2 82 AC. Callers replace lone surrogates beforehand, since the
// three-byte branch would encode them as they are.
void appendUtf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool validUtf8(const unsigned char *s, size_t n)
{
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The leading bits give the number of continuation bytes. A stray continuation byte, or a
        // lead byte of 0xF8 and above, matches no pattern and gives -1.
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        if (extra < 0)
            return false;
        for (int k = 1; k <= extra; ++k)
            if (i + size_t(k) >= n || (s[i + size_t(k)] & 0xC0) != 0x80)
                return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// A PDF text string: UTF-16 with a byte order mark, UTF-8 (with or without its mark), or
// PDFDocEncoding.
std::string decodeTextString(const unsigned char *s, size_t n)
{
    std::string out;
    if (n >= 2 && ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE))) {
        const bool be = s[0] == 0xFE;
        // Starts after the two mark bytes; an odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < n; i += 2) {
            unsigned u = be ? (s[i] << 8 | s[i + 1]) : (s[i + 1] << 8 | s[i]);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
                const unsigned l = be ? (s[i + 2] << 8 | s[i + 3]) : (s[i + 3] << 8 | s[i + 2]);
                if (l >= 0xDC00 && l < 0xE000) {
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The extra step of 2 then skips the low half.
                    u = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
                    i += 2;
                }
            }
            // A surrogate still present here had no partner and becomes the replacement character.
            if (u >= 0xD800 && u < 0xE000)
                u = 0xFFFD;
            appendUtf8(out, u);
        }
        return out;
    }
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return std::string(reinterpret_cast<const char *>(s + 3), n - 3);
    // Tried before PDFDocEncoding, so the bytes C3 A9 read as one é. A lone E9 fails the test, as
    // its two continuation bytes are absent, and is decoded through the table below.
    if (validUtf8(s, n))
        return std::string(reinterpret_cast<const char *>(s), n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned u = fz_unicode_from_pdf_doc_encoding[s[i]];
        appendUtf8(out, u ? u : 0xFFFD);
    }
    return out;
}

// Object accessors of the PDF library that only read an already loaded document; a reference
// that cannot be loaded resolves to null (the library warns and goes on).
bool convert(fz_context *ctx, pdf_obj *obj, std::set<pdf_obj *> &seen, PdfValue *out);

// Gives the object behind a reference, so that a direct object and the references to it compare
// equal in the seen set. Null when the reference leads nowhere.
pdf_obj *identity(fz_context *ctx, pdf_obj *obj)
{
    return pdf_is_indirect(ctx, obj) ? pdf_resolve_indirect_chain(ctx, obj) : obj;
}

// Copies a PDF object tree into PdfValue, depth first. False means there is no value (null, an
// unresolvable reference or an unknown kind), and the containers then leave that entry out.
bool convert(fz_context *ctx, pdf_obj *obj, std::set<pdf_obj *> &seen, PdfValue *out)
{
    if (!obj)
        return false;
    // Recorded before descending, so that anything below that points back here is skipped. The
    // test itself sits in the array and dictionary loops: at this point it would reject a
    // reference's own target, which was recorded one call earlier.
    if (pdf_obj *target = identity(ctx, obj))
        seen.insert(target);
    if (pdf_is_indirect(ctx, obj)) {
        pdf_obj *target = pdf_resolve_indirect_chain(ctx, obj);
        if (!target || target == obj)
            return false;
        // A reference keeps its object number and generation and carries the converted target as
        // its single item. If the target has no value, the reference is dropped too.
        PdfValue v;
        if (!convert(ctx, target, seen, &v))
            return false;
        out->kind = PdfValue::Kind::Ref;
        out->num = pdf_to_num(ctx, obj);
        out->gen = pdf_to_gen(ctx, obj);
        out->items.push_back(std::move(v));
        return true;
    }
    if (pdf_is_bool(ctx, obj)) {
        out->kind = PdfValue::Kind::Bool;
        out->boolean = pdf_to_bool(ctx, obj) != 0;
    } else if (pdf_is_int(ctx, obj)) {
        out->kind = PdfValue::Kind::Int;
        out->integer = pdf_to_int64(ctx, obj);
    } else if (pdf_is_real(ctx, obj)) {
        out->kind = PdfValue::Kind::Real;
        out->real = double(pdf_to_real(ctx, obj));
    } else if (pdf_is_string(ctx, obj)) {
        out->kind = PdfValue::Kind::String;
        out->text =
            decodeTextString(reinterpret_cast<const unsigned char *>(pdf_to_str_buf(ctx, obj)),
                             pdf_to_str_len(ctx, obj));
    } else if (pdf_is_name(ctx, obj)) {
        out->kind = PdfValue::Kind::Name;
        out->text = pdf_to_name(ctx, obj);
    } else if (pdf_is_array(ctx, obj)) {
        out->kind = PdfValue::Kind::Array;
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj *item = pdf_array_get(ctx, obj, i);
            // Skipped entries leave no gap, so positions in items can differ from those in the PDF
            // array.
            if (!item || seen.count(identity(ctx, item)))
                continue;
            PdfValue v;
            if (convert(ctx, item, seen, &v))
                out->items.push_back(std::move(v));
        }
    } else if (pdf_is_dict(ctx, obj)) {
        out->kind = PdfValue::Kind::Dict;
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj *key = pdf_dict_get_key(ctx, obj, i);
            if (!key)
                break;
            const char *name = pdf_to_name(ctx, key);
            pdf_obj *value = pdf_dict_get_val(ctx, obj, i);
            // Parent leads upwards, out of the annotation, and following it would pull in the
            // objects above.
            if (!strcmp(name, "Parent") || !value || seen.count(identity(ctx, value)))
                continue;
            PdfValue v;
            if (convert(ctx, value, seen, &v))
                out->dict.emplace_back(name, std::move(v));
        }
    } else {
        return false;
    }
    return true;
}

struct RectOut
{
    float x0, y0, x1, y1;
};

// Reads /Rect; the library throws only on a damaged dictionary.
bool annotRect(fz_context *ctx, pdf_obj *dict, RectOut *out) noexcept
{
    // MuPDF's try block must not be left by a return, so the outcome travels in a flag to the
    // single exit below the catch.
    int ok = 1;
    fz_try(ctx)
    {
        const fz_rect r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
        out->x0 = r.x0;
        out->y0 = r.y0;
        out->x1 = r.x1;
        out->y1 = r.y1;
    }
    fz_catch(ctx)
    {
        ok = 0;
    }
    return ok != 0;
}

fz_buffer *loadStream(fz_context *ctx, pdf_document *doc, int num) noexcept
{
    fz_buffer *buf = nullptr;
    // Keeps the value of buf defined after the library's longjmp lands in the catch block.
    fz_var(buf);
    fz_try(ctx)
    {
        buf = pdf_load_stream_number(ctx, doc, num);
    }
    fz_catch(ctx)
    {
        buf = nullptr;
    }
    return buf;
}

} // namespace

// Converts an annotation handle into values that no longer depend on MuPDF. A wrong engine type, a
// null handle or an unresolved annotation gives a default result.
PdfAnnotInfo readAnnotation(BaseEngine *engine, void *annot)
{
    PdfAnnotInfo result;
    auto *pdf = dynamic_cast<CPdfEngine *>(engine);
    fz_context *ctx = fitz::threadContext();
    if (!pdf || !ctx || !annot)
        return result;
    fz_page *page = nullptr;
    auto *resolved = static_cast<pdf_annot *>(pdf->resolveAnnot(ctx, annot, &page));
    if (!resolved)
        return result;
    {
        // Covers the conversion and the rectangle, both of which read the shared document; the
        // scope ends before the page is dropped.
        SafeLockGuard doc(pdf->documentLock());
        // The dictionary itself, not the reference to it.
        pdf_obj *dict = identity(ctx, pdf_annot_obj(ctx, resolved));
        std::set<pdf_obj *> seen;
        if (!convert(ctx, dict, seen, &result.info))
            result.info = PdfValue{};
        RectOut r{};
        // Independent of the conversion above: a failure here keeps the info and leaves only the
        // rectangle at its default. The two corners become one corner plus extent, whichever
        // opposite corners they are.
        if (annotRect(ctx, dict, &r))
            result.rect = QlRect<double>{std::min(r.x0, r.x1), std::min(r.y0, r.y1),
                                         std::abs(r.x1 - r.x0), std::abs(r.y1 - r.y0)};
    }
    fz_drop_page(ctx, page);
    return result;
}

bool loadStreamFromNumGen(BaseEngine *engine, int num, int gen, std::string *out)
{
    (void)gen; // the library addresses objects by number; the generation is kept for callers
    auto *pdf = dynamic_cast<CPdfEngine *>(engine);
    fz_context *ctx = fitz::threadContext();
    if (!pdf || !ctx || !pdf->document() || num <= 0)
        return false;
    // Held until return, so loading, copying and dropping the buffer all happen under the document
    // lock.
    SafeLockGuard doc(pdf->documentLock());
    fz_buffer *buf = loadStream(ctx, pdf->document(), num);
    if (!buf)
        return false;
    unsigned char *data = nullptr;
    // The pointer refers to the buffer's own storage, so the bytes must be copied into *out before
    // the buffer is dropped.
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    out->assign(reinterpret_cast<const char *>(data), len);
    fz_drop_buffer(ctx, buf);
    return true;
}
