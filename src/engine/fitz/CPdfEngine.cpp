// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CPdfEngine.h"

#include "FitzContext.h"
#include "PainterDevice.h"

#include <engine/core/Str.h>
#include <engine/runtime/QzOs.h>
#include <engine/runtime/QzString.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// Opens a PDF through MuPDF and manages the open document: passwords, embedded PDFs, file-wide
// queries, cloning and clean-up. MuPDF reports errors with a longjmp, which would skip C++
// destructors, so each throwing call sits in a small helper that turns an error into null, 0 or
// -1. Loading opens the file, follows an optional embedded-object suffix inwards one document at a
// time, and then sizes the per-page tables once for the innermost document. Queries take the
// document lock, while pages, runs and glyphs belong to the pages lock; where both are held, the
// pages lock comes first.
std::atomic<PdfLoadErrorReporter> g_loadErrorReporter{nullptr};

void reportFileLoadingError(const qz_wchar *fileName)
{
    // The pointer is loaded once, so the null test and the call see the same reporter even if
    // another thread replaces it in between.
    if (PdfLoadErrorReporter reporter = g_loadErrorReporter.load())
        reporter(fileName);
}

// Files up to this size are read into memory; larger ones are read from disk as needed.
constexpr int64_t kReadWholeLimit = 0x9FFFFF;

// --- MuPDF operations: C values only in these frames ---

fz_stream *openFileStream(fz_context *ctx, const char *path) noexcept
{
    fz_stream *stm = nullptr;
    fz_buffer *buf = nullptr;
    // Locals changed inside fz_try have no reliable value after a longjmp unless marked with
    // fz_var; the clean-up below depends on both pointers being current.
    fz_var(stm);
    fz_var(buf);
    fz_try(ctx)
    {
        stm = fz_open_file(ctx, path);
        fz_seek(ctx, stm, 0, SEEK_END);
        const int64_t size = fz_tell(ctx, stm);
        // Seeking to the end gave the size. A file of 10,485,759 bytes is still read whole, after
        // which the file itself is closed; one byte more and the stream stays on disk, rewound to
        // its start.
        if (size <= kReadWholeLimit) {
            fz_seek(ctx, stm, 0, SEEK_SET);
            // The size is only the first capacity of the buffer, and an empty file asks for 1 byte
            // instead of 0.
            buf = fz_read_all(ctx, stm, size_t(size > 0 ? size : 1));
            fz_drop_stream(ctx, stm);
            // Cleared before the next call because that call can throw, and the catch block would
            // then drop the file stream a second time.
            stm = nullptr;
            stm = fz_open_buffer(ctx, buf);
        } else {
            fz_seek(ctx, stm, 0, SEEK_SET);
        }
    }
    // The buffer stream holds its own reference, so this one is dropped on success as well as on
    // failure; dropping null does nothing.
    fz_always(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx)
    {
        fz_drop_stream(ctx, stm);
        stm = nullptr;
    }
    return stm;
}

// Leaves the caller's reference to the stream alone, whether or not the document opens.
pdf_document *openDocument(fz_context *ctx, fz_stream *stm) noexcept
{
    pdf_document *doc = nullptr;
    fz_var(doc);
    fz_try(ctx) { doc = pdf_open_document_with_stream(ctx, stm); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

// The MD5 of a whole stream, read from its start.
int streamDigest(fz_context *ctx, fz_stream *stm, unsigned char digest[16]) noexcept
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        fz_md5 md5;
        fz_md5_init(&md5);
        // Opening the document has already moved the stream position, so without this seek the
        // digest would cover only a part of the file.
        fz_seek(ctx, stm, 0, SEEK_SET);
        unsigned char block[16384];
        size_t n;
        while ((n = fz_read(ctx, stm, block, sizeof block)) > 0)
            fz_md5_update(&md5, block, n);
        fz_md5_final(&md5, digest);
        ok = 1;
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// MuPDF answers with a nonzero code saying which kind of password matched; this is reduced to 1,
// and an error counts as a wrong password.
int authenticate(fz_context *ctx, pdf_document *doc, const char *password) noexcept
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx) { ok = pdf_authenticate_password(ctx, doc, password) != 0; }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// An error gives -1, which finishLoading rejects together with a count of 0.
int countPages(fz_context *ctx, pdf_document *doc) noexcept
{
    int n = -1;
    fz_var(n);
    fz_try(ctx) { n = pdf_count_pages(ctx, doc); }
    fz_catch(ctx) { n = -1; }
    return n;
}

// The stream of object num/gen as a new stream over its decoded bytes; null when the object is
// not a stream or cannot be read.
fz_stream *openEmbeddedStream(fz_context *ctx, pdf_document *doc, int num, int gen) noexcept
{
    fz_stream *stm = nullptr;
    fz_buffer *buf = nullptr;
    pdf_obj *obj = nullptr;
    fz_var(stm);
    fz_var(buf);
    fz_var(obj);
    fz_try(ctx)
    {
        obj = pdf_new_indirect(ctx, doc, num, gen);
        // Throwing here, instead of returning, sends this case through the same clean-up as a
        // MuPDF error. Returning from inside fz_try would leave MuPDF's exception stack
        // unbalanced.
        if (!pdf_is_stream(ctx, obj))
            fz_throw(ctx, FZ_ERROR_GENERIC, "object %d %d is not a stream", num, gen);
        buf = pdf_load_stream(ctx, obj);
        // The new stream keeps the decoded bytes alive by itself, so it stays usable after the
        // document it came from is dropped. The nested loading in load relies on this.
        stm = fz_open_buffer(ctx, buf);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) { stm = nullptr; }
    return stm;
}

// Returns 0 and leaves key untouched when the document is not encrypted. The caller provides room
// for 32 bytes.
int cryptKey(fz_context *ctx, pdf_document *doc, unsigned char key[32]) noexcept
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        if (doc->crypt) {
            std::memcpy(key, pdf_crypt_key(ctx, doc->crypt), 32);
            ok = 1;
        }
    }
    fz_catch(ctx) { ok = 0; }
    return ok;
}

// Reads the whole document file into a qz_malloc block.
unsigned char *readAll(fz_context *ctx, fz_stream *stm, size_t *length) noexcept
{
    fz_buffer *buf = nullptr;
    unsigned char *out = nullptr;
    fz_var(buf);
    fz_var(out);
    fz_try(ctx)
    {
        fz_seek(ctx, stm, 0, SEEK_SET);
        buf = fz_read_all(ctx, stm, 65536);
        unsigned char *data = nullptr;
        const size_t n = fz_buffer_storage(ctx, buf, &data);
        // The allocation size is passed as an int, so anything above 2,147,483,647 bytes is
        // refused before the cast.
        if (n > size_t(INT32_MAX))
            fz_throw(ctx, FZ_ERROR_MEMORY, "file too large");
        // Empty data still gets a 1-byte block, so that a null result means failure and nothing
        // else.
        out = static_cast<unsigned char *>(qz_malloc(int(n ? n : 1)));
        if (!out)
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        std::memcpy(out, data, n);
        *length = n;
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx)
    {
        qz_free(out);
        out = nullptr;
    }
    return out;
}

// Stream object bytes into a qz_malloc block.
unsigned char *loadStreamObject(fz_context *ctx, pdf_document *doc, int num, int *length) noexcept
{
    fz_buffer *buf = nullptr;
    unsigned char *out = nullptr;
    fz_var(buf);
    fz_var(out);
    fz_try(ctx)
    {
        buf = pdf_load_stream_number(ctx, doc, num);
        unsigned char *data = nullptr;
        const size_t n = fz_buffer_storage(ctx, buf, &data);
        if (n > size_t(INT32_MAX))
            fz_throw(ctx, FZ_ERROR_MEMORY, "stream too large");
        // As in readAll, an empty stream yields a valid block with length 0, distinct from the
        // null of a failure.
        out = static_cast<unsigned char *>(qz_malloc(int(n ? n : 1)));
        if (!out)
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
        std::memcpy(out, data, n);
        *length = int(n);
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx)
    {
        qz_free(out);
        out = nullptr;
    }
    return out;
}

// A UTF-8 copy (fz_malloc'ed, the caller frees with fz_free) of a text entry of the document
// information dictionary, or null.
char *infoText(fz_context *ctx, pdf_document *doc, const char *key) noexcept
{
    char *out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        // A file without an information dictionary gives null here, and the lookups that follow
        // accept null and yield null, so no separate test is needed.
        pdf_obj *info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        pdf_obj *value = pdf_dict_gets(ctx, info, key);
        if (pdf_is_string(ctx, value) || pdf_is_name(ctx, value)) {
            const char *text = pdf_is_name(ctx, value) ? pdf_to_name(ctx, value)
                                                       : pdf_to_text_string(ctx, value);
            // Copied because the text belongs to the document and the caller uses it after this
            // frame is gone.
            out = fz_strdup(ctx, text);
        }
    }
    fz_catch(ctx) { out = nullptr; }
    return out;
}

int preferredLayout(fz_context *ctx, pdf_document *doc) noexcept
{
    int layout = 0;
    fz_var(layout);
    fz_try(ctx)
    {
        pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        const char *name = pdf_to_name(ctx, pdf_dict_gets(ctx, root, "PageLayout"));
        const size_t n = std::strlen(name);
        // The ending is tested first because "TwoColumnRight" also begins with "Two": it gives 2,
        // while "TwoPageLeft" gives 1 and "SinglePage" leaves 0.
        if (n >= 5 && std::strcmp(name + n - 5, "Right") == 0)
            layout = 2;
        else if (std::strncmp(name, "Two", 3) == 0)
            layout = 1;
        pdf_obj *prefs = pdf_dict_gets(ctx, root, "ViewerPreferences");
        // Right-to-left reading is added on top of the layout, so "TwoPageRight" with "R2L" gives
        // 2 + 16 = 18. A missing entry reads as an empty name and adds nothing.
        if (std::strcmp(pdf_to_name(ctx, pdf_dict_gets(ctx, prefs, "Direction")), "R2L") == 0)
            layout += 16;
    }
    fz_catch(ctx) { layout = 0; }
    return layout;
}

// The version comes as one number, 17 for PDF 1.7. The revision is that of the encryption, 0 for
// an unencrypted document; a version of 0 means the read failed.
int versionInfo(fz_context *ctx, pdf_document *doc, int *revision) noexcept
{
    int version = 0;
    fz_var(version);
    fz_try(ctx)
    {
        version = pdf_version(ctx, doc);
        *revision = doc->crypt ? pdf_crypt_revision(ctx, doc->crypt) : 0;
    }
    fz_catch(ctx) { version = 0; }
    return version;
}

// The answer is 1 or 0, and an error while reading the permissions counts as a refusal.
int permission(fz_context *ctx, pdf_document *doc, int flag) noexcept
{
    int allowed = 1;
    fz_var(allowed);
    fz_try(ctx)
    {
        // Without encryption everything is allowed.
        if (doc->crypt)
            allowed = (pdf_document_permissions(ctx, doc) & flag) != 0;
    }
    fz_catch(ctx) { allowed = 0; }
    return allowed;
}

// Password bytes in the PDF text encoding: ASCII and Latin-1 letters map to themselves, other
// characters cannot be written and become '?'.
std::string pdfDocBytes(const qz_wchar *password)
{
    std::string out;
    for (const qz_wchar *p = password; *p; ++p) {
        const unsigned c = *p;
        // For example U+00E9 becomes the single byte E9, while U+20AC and the range 80 to 9F
        // become '?'.
        out += (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) ? char(c) : '?';
    }
    return out;
}

// Where an embedded-object suffix (":num:gen" pairs, innermost last) starts, or -1.
int suffixStart(const qz_wchar *name)
{
    int len = 0;
    while (name[len])
        ++len;
    int start = -1;
    int colons = 0;
    // Scans backwards over digits and colons only. In "a.pdf:12:0" the second colon met is at
    // index 5, so 5 is returned; "a.pdf:12:0:7:0" also gives 5, since the outermost pair is found
    // last. "C:\x.pdf" stops at its final letter and gives -1.
    for (int i = len - 1; i >= 0; --i) {
        const qz_wchar c = name[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c != ':')
            break;
        ++colons;
        // Every second ':' opens an object-number pair, when a digit follows it.
        if (colons % 2 == 0 && i + 1 < len && name[i + 1] >= '0' && name[i + 1] <= '9')
            start = i;
    }
    return start;
}

// Reads one ":num:gen" pair and sets *rest just behind it, so the caller can loop until *rest
// reaches the terminator. On failure *rest is unchanged, though *num may already be written.
bool parsePair(const qz_wchar *s, int *num, int *gen, const qz_wchar **rest)
{
    auto number = [](const qz_wchar *&p, int *out) {
        if (*p < '0' || *p > '9')
            return false;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            if (v > INT32_MAX)
                return false;
            ++p;
        }
        *out = int(v);
        return true;
    };
    const qz_wchar *p = s;
    // The tests run left to right and stop at the first mismatch, so a string that ends early is
    // not read past its terminator.
    if (*p++ != ':' || !number(p, num) || *p++ != ':' || !number(p, gen))
        return false;
    *rest = p;
    return true;
}

} // namespace

// Passing null turns the reporting off.
void setPdfLoadErrorReporter(PdfLoadErrorReporter reporter)
{
    g_loadErrorReporter.store(reporter);
}

RenderedFitzBitmap::RenderedFitzBitmap(RenderImageCallback *callback, void *image, int width,
                                       int height)
    : m_image(image), m_width(width), m_height(height), m_callback(callback)
{
}

// The image lives as long as this object and goes back to the callback that came with it, so the
// callback must outlive the bitmap. Without a callback the image is left alone.
RenderedFitzBitmap::~RenderedFitzBitmap()
{
    if (m_callback)
        m_callback->DestroyRenderImage(m_image);
}

// The caller owns the returned engine. A failed load may leave an engine half filled, and the
// destructor copes with every such state.
PdfEngine *PdfEngine::CreateFromFileName(const qz_wchar *fileName, PasswordUI *passwordUI)
{
    if (!fileName)
        return nullptr;
    auto *engine = new CPdfEngine();
    if (!engine->load(fileName, passwordUI)) {
        delete engine;
        return nullptr;
    }
    return engine;
}

CPdfEngine::CPdfEngine() = default;

CPdfEngine::~CPdfEngine()
{
    fz_context *ctx = fitz::threadContext();
    // Pages lock before document lock; code that needs both must take them in this order or risk a
    // deadlock.
    SafeLockGuard pages(m_pagesLock);
    SafeLockGuard doc(m_docLock);
    // Pages and display lists go before the document they were made from. Slots of pages never
    // loaded are null, which fz_drop_page accepts.
    for (fz_page *page : m_pages)
        fz_drop_page(ctx, page);
    m_pages.clear();
    for (PdfPageRun *&run : m_runs) {
        // The list is dropped whatever the run's holder count says, so no rendering may still be
        // using it.
        if (run) {
            fz_drop_display_list(ctx, run->list);
            delete run;
            run = nullptr;
        }
    }
    m_glyphs.reset();
    pdf_drop_document(ctx, m_doc);
    m_doc = nullptr;
    qz_free(m_fileName);
    if (m_decryptionKey) {
        std::memset(m_decryptionKey, 0, std::strlen(m_decryptionKey));
        qz_free(m_decryptionKey);
    }
    std::fill(m_password.begin(), m_password.end(), '\0');
    std::fill(m_presetPassword.begin(), m_presetPassword.end(), '\0');
}

bool CPdfEngine::load(const qz_wchar *fileName, PasswordUI *passwordUI)
{
    fz_context *ctx = fitz::threadContext();
    if (!ctx || !fileName)
        return false;
    m_passwordUI = passwordUI;
    // The host is the same object as the password UI when that also implements
    // DisplayModelCallback, and null otherwise, including when no UI was given.
    m_host = dynamic_cast<DisplayModelCallback *>(passwordUI);
    int len = 0;
    while (fileName[len])
        ++len;
    // The stored name keeps its embedded-object suffix, so Clone can pass it back to load and
    // arrive at the same inner document.
    m_fileName = Str::DupN(fileName, len);
    if (!m_fileName)
        return false;

    const int suffix = suffixStart(m_fileName);
    const int pathLen = suffix >= 0 ? suffix : len;
    qz_wchar *path = Str::DupN(m_fileName, pathLen);
    char *utf8 = path ? Str::ToMultiByte(path, 1) : nullptr;
    qz_free(path);
    fz_stream *stm = utf8 ? openFileStream(ctx, utf8) : nullptr;
    qz_free(utf8);
    if (!stm) {
        reportFileLoadingError(m_fileName);
        return false;
    }
    // The stream is handed over here: loadFromStream drops it on success and on failure alike.
    if (!loadFromStream(ctx, stm, passwordUI))
        return false;
    const qz_wchar *rest = suffix >= 0 ? m_fileName + suffix : nullptr;
    // Each round goes one document deeper: "a.pdf:12:0:7:0" opens a.pdf, then object 12 in it,
    // then object 7 inside that one.
    while (rest && *rest) {
        int num = 0, gen = 0;
        if (!parsePair(rest, &num, &gen, &rest))
            return false;
        // Must come before the outer document is dropped, since the object is looked up in it.
        fz_stream *inner = openEmbeddedStream(ctx, m_doc, num, gen);
        if (!inner)
            return false;
        pdf_drop_document(ctx, m_doc);
        m_doc = nullptr;
        if (!loadFromStream(ctx, inner, passwordUI))
            return false;
    }
    return finishLoading(ctx);
}

// Replaces m_doc without dropping the old one, so the caller must have dropped it first. Also runs
// for each embedded document, so the state it sets describes the innermost one opened.
bool CPdfEngine::loadFromStream(fz_context *ctx, fz_stream *stream, PasswordUI *passwordUI)
{
    m_doc = openDocument(ctx, stream);
    fz_drop_stream(ctx, stream);   // the document keeps its own reference
    if (!m_doc) {
        reportFileLoadingError(m_fileName);
        return false;
    }
    m_encrypted = m_doc->crypt != nullptr;
    // True for a document that opens with an empty password as well; no one is asked then and
    // m_password stays as it was.
    if (!pdf_needs_password(ctx, m_doc))
        return true;
    // A clone gets a single attempt and no prompt. The password is copied to m_password so that
    // the clone can be cloned in turn.
    if (m_hasPresetPassword)
        return authenticate(ctx, m_doc, m_presetPassword.c_str()) && (m_password = m_presetPassword, true);
    if (!passwordUI)
        return false;
    unsigned char digest[16] = {0};
    if (!streamDigest(ctx, m_doc->file, digest))
        return false;
    unsigned char key[32] = {0};
    bool saveKey = false;
    // The digest identifies the file to the host. The returned string belongs to this method,
    // which overwrites and frees it once the candidates are built and tried.
    qz_wchar *password = passwordUI->GetPassword(m_fileName, digest, key, &saveKey);
    bool ok = false;
    if (password) {
        // The same password in several byte forms, because the encoding expected varies with the
        // document's encryption; the first form that authenticates wins.
        const std::string candidates[3] = {
            pdfDocBytes(password),
            [&] {
                char *s = Str::ToMultiByte(password, 1);
                std::string r = s ? s : "";
                qz_free(s);
                return r;
            }(),
            [&] {
                char *s = Str::ToMultiByte(password, 0);
                std::string r = s ? s : "";
                qz_free(s);
                return r;
            }(),
        };
        for (const std::string &candidate : candidates) {
            if (authenticate(ctx, m_doc, candidate.c_str())) {
                // Keeps the exact bytes that worked, since a clone authenticates with them
                // directly and does not try the other forms.
                m_password = candidate;
                ok = true;
                break;
            }
        }
        for (qz_wchar *p = password; *p; ++p)
            *p = 0;
        qz_free(password);
    }
    // A host may answer with a saved crypt key instead of a password; MuPDF cannot be given a
    // key directly, so such an answer does not open the document.
    if (ok && saveKey && cryptKey(ctx, m_doc, key)) {
        // Layout of the saved key: 16 bytes of file digest, then 32 bytes of crypt key, 48 in all,
        // written as hex.
        unsigned char both[48];
        std::memcpy(both, digest, 16);
        std::memcpy(both + 16, key, 32);
        // An outer document may already have left a key here; the inner document's key replaces
        // it.
        qz_free(m_decryptionKey);
        m_decryptionKey = Str::MemToHex(both, 48);
        std::memset(both, 0, sizeof both);
    }
    std::memset(key, 0, sizeof key);
    return ok;
}

// Runs once, after the last embedded document is open, because the page tables must match the
// innermost document.
bool CPdfEngine::finishLoading(fz_context *ctx)
{
    const int count = countPages(ctx, m_doc);
    if (count <= 0) {
        reportFileLoadingError(m_fileName);
        return false;
    }
    m_pageCount = count;
    // A null slot means the page is not loaded yet; pages are loaded when first needed.
    m_pages.assign(size_t(count), nullptr);
    {
        std::lock_guard<std::mutex> boxes(m_boxesMutex);
        // Every box starts as unknown, so no page is read during loading.
        m_boxes.assign(size_t(count), KnownBox{{0, 0, 0, 0}, 0, false});
        m_boxesReadAlone = 0;
    }
    return true;
}

// Opens the file again by name, so the clone has its own document, locks and caches, and the file
// must still be readable. Returns null on failure; the caller owns the result.
BaseEngine *CPdfEngine::Clone()
{
    auto *clone = new CPdfEngine();
    // The password that opened this document opens the clone: MuPDF takes no crypt key.
    clone->m_presetPassword = m_password;
    clone->m_hasPresetPassword = m_encrypted;
    // Loads without a password UI so that cloning cannot prompt. The UI and host are attached only
    // after this has succeeded.
    if (!clone->load(m_fileName, nullptr)) {
        delete clone;
        return nullptr;
    }
    clone->m_passwordUI = m_passwordUI;
    clone->m_host = m_host;
    clone->m_crop = m_crop;
    clone->m_renderer = m_renderer;
    // A clone never holds a key that its original does not hold.
    if (!m_decryptionKey && clone->m_decryptionKey) {
        qz_free(clone->m_decryptionKey);
        clone->m_decryptionKey = nullptr;
    }
    return clone;
}

unsigned char *CPdfEngine::GetFileData(size_t *length)
{
    fz_context *ctx = fitz::threadContext();
    SafeLockGuard doc(m_docLock);
    if (!m_doc || !length)
        return nullptr;
    // For an embedded document these are the bytes of the inner PDF, not of the file around it.
    // The lock is needed because reading moves the position of a stream the document also uses.
    // The caller frees the block with qz_free.
    return readAll(ctx, m_doc->file, length);
}

int CPdfEngine::PreferredLayout()
{
    SafeLockGuard doc(m_docLock);
    return m_doc ? preferredLayout(fitz::threadContext(), m_doc) : 0;
}

// "PdfVersion" is worked out from the document; any other name is looked up as a key in the
// information dictionary, giving null when it is missing. The caller owns the returned string.
qz_wchar *CPdfEngine::GetProperty(const char *name)
{
    if (!m_doc || !name)
        return nullptr;
    fz_context *ctx = fitz::threadContext();
    SafeLockGuard doc(m_docLock);
    if (std::strcmp(name, "PdfVersion") == 0) {
        int revision = 0;
        const int version = versionInfo(ctx, m_doc, &revision);
        char text[64];
        // Revision 5 encryption came with an Adobe extension to PDF 1.7, so it is named in the
        // text. Otherwise 14 becomes "1.4".
        if (version == 17 && revision == 5)
            std::snprintf(text, sizeof text, "%d.%d Adobe Extension Level %d", 1, 7, 3);
        else
            std::snprintf(text, sizeof text, "%d.%d", version / 10, version % 10);
        return Str::ToWideChar(text, 1);
    }
    char *text = infoText(ctx, m_doc, name);
    if (!text)
        return nullptr;
    qz_wchar *out = Str::ToWideChar(text, 1);
    fz_free(ctx, text);
    return out;
}

// With no document open the answer is false; an unencrypted document allows everything.
bool CPdfEngine::hasPermission(int flag)
{
    SafeLockGuard doc(m_docLock);
    return m_doc && permission(fitz::threadContext(), m_doc, flag);
}

bool CPdfEngine::IsPrintingAllowed()
{
    return hasPermission(PDF_PERM_PRINT);
}

bool CPdfEngine::IsCopyingTextAllowed()
{
    return hasPermission(PDF_PERM_COPY);
}

bool CPdfEngine::SaveEmbedded(int objectNumber, LinkSaverUI &saver)
{
    int length = 0;
    unsigned char *data = nullptr;
    {
        // The lock covers only the copying of the bytes. The saver runs without it, so a slow save
        // does not hold up drawing.
        SafeLockGuard doc(m_docLock);
        if (!m_doc)
            return false;
        data = loadStreamObject(fitz::threadContext(), m_doc, objectNumber, &length);
    }
    if (!data)
        return false;
    const bool saved = saver.SaveEmbedded(data, length);
    // The block is freed as soon as the saver returns, so the saver must not hold on to the
    // pointer.
    qz_free(data);
    return saved;
}

// Returns a copy that the caller owns, or null when no key was saved during loading.
char *CPdfEngine::GetDecryptionKey()
{
    return m_decryptionKey ? qz_strdup(m_decryptionKey) : nullptr;
}

void CPdfEngine::RunGC()
{
    fz_context *ctx = fitz::threadContext();
    // Paging asks for a collection on the main thread while pages are being drawn: instead of
    // waiting there behind a whole page, it is left to the drawing, which runs it as it lets go
    // of the document (the flag is set before trying, so one of the two always sees it).
    m_collectPending.store(true);
    // On failure the flag stays set, and the thread holding the document picks the request up
    // through collectIfPending.
    if (!m_docLock.TryLock())
        return;
    m_collectPending.store(false);
    // Let go of what MuPDF keeps for reuse (decoded images, fonts, objects) once no page has
    // used it for three collections: pages turned in order keep their shared fonts decoded.
    fitz::ageStore(ctx, 3);
    // Released before the pages lock is taken: waiting for that one while holding this would
    // reverse the order the destructor uses.
    m_docLock.Unlock();
    // A font the store let go is loaded anew when next drawn; the glyph cache must not keep
    // the old one (and its glyphs) alive, or every collection while paging adds a copy.
    SafeLockGuard pages(m_pagesLock);
    if (m_glyphs)
        m_glyphs->releaseUnusedFonts(ctx);
}

// Gives 0 while no glyph cache exists.
int CPdfEngine::GlyphCacheFontCount()
{
    SafeLockGuard pages(m_pagesLock);
    return m_glyphs ? m_glyphs->fontCount() : 0;
}

void CPdfEngine::collectIfPending()
{
    // If another thread takes the document again first, RunGC sets the flag once more and leaves,
    // so the request passes on to the next holder.
    if (m_collectPending.load())
        RunGC();
}

// The page number plays no part: this asks for the same collection over the whole store as RunGC.
void CPdfEngine::freePdfPage(int)
{
    RunGC();
}
