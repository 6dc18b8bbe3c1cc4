// SPDX-License-Identifier: AGPL-3.0-or-later
// The flat PDF interface as the document reader drives it: invalid views, reference counts,
// rotation of own and borrowed pages (also through chains and rings of views), pages past the
// count, cleared callbacks, and passwords asked through the table.

#include "FitzFixtures.h"

#include <engine/fitz/PdfApi.h>
#include <engine/runtime/QzString.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Drives the flat PDF_ functions through a callback table and checks their return codes, out
// parameters and the callbacks they trigger. A HostState stands for the host: its address travels
// as userData, each callback that needs it casts it back, and the tests change its fields between
// calls to alter the answers or read what was recorded. It must therefore outlive the view made
// with it. The fixture opens an API handle around each test, while views are released by the test
// itself.
struct HostState
{
    std::vector<int> pageChanges;
    std::map<int, std::pair<long, int>> borrowed;   // page → (view, page there)
    bool describeBlank = false;
    std::string password;
    int passwordCalls = 0;
};

void onPageNoChanged(void *user, int pageNo)
{
    static_cast<HostState *>(user)->pageChanges.push_back(pageNo);
}

// Returning false declines to describe the page. The height of 500 differs from the 1024 seen once
// the callbacks are cleared, so a test can tell which source answered.
bool onGetMediaRect(void *user, int, double *x, double *y, double *w, double *h)
{
    if (!static_cast<HostState *>(user)->describeBlank)
        return false;
    *x = 0;
    *w = 768;
    *h = 500;
    *y = -500;
    return true;
}

// Returns 0 for a page that is not borrowed and then leaves *linkPageNo as it was.
long onGetLinkPdf(void *user, int pageNo, int *linkPageNo)
{
    auto &borrowed = static_cast<HostState *>(user)->borrowed;
    auto it = borrowed.find(pageNo);
    if (it == borrowed.end())
        return 0;
    *linkPageNo = it->second.second;
    return it->second.first;
}

void onGetLinkPdfArray(void *, void **out)
{
    // Static, so its address stays valid after the return and differs from whatever the caller had
    // put into *out.
    static int marker;
    *out = &marker;
}

char *onGetPassword(const uint16_t *, uint8_t *, uint8_t *, bool *, void *user)
{
    auto *state = static_cast<HostState *>(user);
    ++state->passwordCalls;
    // Hands out a copy, not a pointer into the state's own string.
    return qz_strdup(state->password.c_str());
}

// Value-initialised first, so entries not assigned here are null.
PDFViewNotifyCallback table(HostState *state)
{
    PDFViewNotifyCallback cb{};
    cb.userData = state;
    cb.PageNoChanged = onPageNoChanged;
    cb.GetMediaRect = onGetMediaRect;
    cb.GetLinkPdf = onGetLinkPdf;
    cb.GetLinkPdfArray = onGetLinkPdfArray;
    cb.GetPassword = onGetPassword;
    return cb;
}

std::u16string wideText(const QString &s)
{
    return s.toStdU16String();
}

long createView(long api, const QString &path, HostState *state)
{
    PDFViewNotifyCallback cb = table(state);
    // Held in a local because the pointer from c_str() has to stay valid during the call.
    const std::u16string name = wideText(path);
    // The table is copied: this one goes out of scope at once.
    return PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1, 800, 600);
}

// Two pages with the same box that differ in /Rotate: page 1 has 360, page 2 has 90.
QString rotatedPdf(const QString &dir, const QString &name)
{
    return fixtures::writePdf(
        dir, name,
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate 360 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Rotate 90 >>"});
}

class PdfApi : public testing::Test
{
protected:
    void SetUp() override { m_api = PDF_CreateAPI(); }
    // Runs after the test body, so the views are destroyed before the API handle they were created
    // from.
    void TearDown() override { PDF_DestroyAPI(m_api); }
    long m_api = 0;
    QTemporaryDir m_dir;
};

TEST_F(PdfApi, MissingFileGivesAnInvalidView)
{
    HostState state;
    const long view = createView(m_api, m_dir.filePath("missing.pdf"), &state);
    // Even a failed open gives a nonzero handle, which has to be destroyed like any other.
    ASSERT_NE(view, 0);
    EXPECT_FALSE(PDF_IsValid(view));
    // Starts at a nonzero value to prove that the failing call writes 0.
    int count = 7;
    EXPECT_EQ(PDF_GetPageCount(view, &count), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(PDF_GotoPage(view, 1), -1);
    EXPECT_EQ(PDF_SetCropRect(view, 0, 0, 0.5, 1), 0);
    EXPECT_EQ(PDF_DisableRender(view, true), 0);
    EXPECT_EQ(PDF_GetInnerObject(view), nullptr);
    PDF_DestroyView(view);
}

TEST_F(PdfApi, ReferencesKeepTheViewAlive)
{
    HostState state;
    const long view = createView(m_api, rotatedPdf(m_dir.path(), "r.pdf"), &state);
    ASSERT_TRUE(PDF_IsValid(view));
    // Creation counts as one reference: two locks make 3, the unlock 2, and PDF_DestroyView leaves
    // 1. The last unlock releases the view.
    PDF_LockRefView(view);
    PDF_LockRefView(view);
    PDF_UnlockRefView(view);
    PDF_DestroyView(view);
    int count = 0;
    EXPECT_EQ(PDF_GetPageCount(view, &count), 0);   // one reference left
    EXPECT_EQ(count, 2);
    PDF_UnlockRefView(view);
}

TEST_F(PdfApi, RotationOfOwnBorrowedAndUnknownPages)
{
    HostState a, b;
    const long viewA = createView(m_api, rotatedPdf(m_dir.path(), "a.pdf"), &a);
    const long viewB = createView(m_api, rotatedPdf(m_dir.path(), "b.pdf"), &b);
    ASSERT_TRUE(PDF_IsValid(viewA));
    EXPECT_EQ(PDF_GetPageRotation(viewA, 1), 0);    // 360 reads as 0
    EXPECT_EQ(PDF_GetPageRotation(viewA, 2), 90);
    EXPECT_EQ(PDF_GetPageRotation(viewA, 0), 0);
    EXPECT_EQ(PDF_GetPageRotation(viewA, 5), 0);    // past the count, not borrowed
    a.borrowed[3] = {viewB, 5};                     // a chain: A's 3 is B's 5 is B's 2
    b.borrowed[5] = {viewB, 2};
    EXPECT_EQ(PDF_GetPageRotation(viewA, 3), 90);
    // A's 3 now leads to B's 5 and back to A's 3; the answer falls back to 0.
    b.borrowed[5] = {viewA, 3};                     // a ring ends instead of recursing
    EXPECT_EQ(PDF_GetPageRotation(viewA, 3), 0);
    double x, y, w, h;
    EXPECT_EQ(PDF_GetPageMediaRect(viewA, 3, &x, &y, &w, &h), 0);
    a.borrowed[3] = {viewB, 2};                     // the box of the lending view's page
    // B's callback would report 768 by 500, so getting 100 by 200 shows that the page's own box
    // wins. The box is also not turned, although this page has /Rotate 90.
    b.describeBlank = true;
    ASSERT_EQ(PDF_GetPageMediaRect(viewA, 3, &x, &y, &w, &h), 0);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 200);
    PDF_DestroyView(viewA);
    PDF_DestroyView(viewB);
}

TEST_F(PdfApi, PagesPastTheCountAndClearedCallbacks)
{
    HostState state;
    const long view = createView(m_api, rotatedPdf(m_dir.path(), "c.pdf"), &state);
    ASSERT_TRUE(PDF_IsValid(view));
    EXPECT_EQ(PDF_RelayoutView(view, -1, 0), 0);
    // Drops whatever the relayout reported, so that only the two jumps below are compared.
    state.pageChanges.clear();
    EXPECT_EQ(PDF_GotoPage(view, 7), 0);
    EXPECT_EQ(PDF_GotoPage(view, 0), 0);
    // Pages 7 and 0 lie outside the two-page document, yet both are accepted and reported
    // unchanged, in order.
    EXPECT_EQ(state.pageChanges, (std::vector<int>{7, 0}));
    state.describeBlank = true;
    double x, y, w, h;
    ASSERT_EQ(PDF_GetPageMediaRect(view, 3, &x, &y, &w, &h), 0);
    EXPECT_EQ(h, 500);
    // A view may name itself as the lender.
    state.borrowed[4] = {view, 2};
    int linkPage = 0;
    EXPECT_EQ(PDF_GetLinkPdf(view, 4, &linkPage), view);
    EXPECT_EQ(linkPage, 2);

    PDF_ClearCallback(view);
    EXPECT_EQ(PDF_GetLinkPdf(view, 4, &linkPage), 0);
    // Preset to a known address, so a callback that still ran would be noticed.
    void *out = &linkPage;
    PDF_GetLinkPdfArray(view, &out);
    EXPECT_EQ(out, &linkPage);   // untouched
    // describeBlank is still true, so these values show that the host is no longer asked and a
    // built-in box is used.
    ASSERT_EQ(PDF_GetPageMediaRect(view, 3, &x, &y, &w, &h), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -1024);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 1024);
    PDF_DestroyView(view);
}

TEST_F(PdfApi, PasswordAskedThroughTheTable)
{
    const QString plain = rotatedPdf(m_dir.path(), "plain.pdf");
    const QString locked = m_dir.filePath("locked.pdf");
    // Needs the qpdf command-line tool to be installed; without it the test stops here.
    ASSERT_TRUE(fixtures::run("qpdf", {"--encrypt", "open sesame", "owner", "256", "--", plain, locked}));
    HostState state;
    state.password = "open sesame";
    const long view = createView(m_api, locked, &state);
    EXPECT_TRUE(PDF_IsValid(view));
    EXPECT_EQ(state.passwordCalls, 1);
    PDF_DestroyView(view);

    // A fresh state, so its call count starts at zero: a refused password is asked for once and
    // not again.
    HostState wrong;
    wrong.password = "";
    const long refused = createView(m_api, locked, &wrong);
    EXPECT_FALSE(PDF_IsValid(refused));
    EXPECT_EQ(wrong.passwordCalls, 1);
    PDF_DestroyView(refused);
}

} // namespace
