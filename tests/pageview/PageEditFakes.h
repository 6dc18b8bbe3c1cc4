// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A reader that also offers the page-editing side and records every call it gets.

#include "PageViewFakes.h"

#include <pageview/PageEditHosts.h>
#include <platform/text/AttributedString.h>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace pvtest {

// Stands in for the reader in page-editing tests: queries answer from public fields the test fills
// in beforehand, while commands write down their arguments and report success. The two halves are
// not linked, so asking for a text box records its rectangle but leaves the box under edit
// unchanged. A test that needs an open box sets textBox and textBoxView itself.
class FakeEditReader : public FakeReader, public PageEditReader
{
public:
    // One line per page-map call: "blank 3 0", "pdf 3 0 md5 2 1" (index, page number, identity,
    // linked page, refresh), "remove 2", "up 2", "down 2".
    QStringList calls;
    QSet<int> blank, topBlank, bottomBlank, whiteBlank;
    QMap<int, QList<long long>> indices;
    // Set apart from the index map: adding or removing a page through the calls below does not
    // change it.
    long long count = 10;
    bool editMode = false;
    bool editable = true;
    QVariantMap textBox;
    // A guarded pointer, because the widget is a child of the page in the tests and can go with
    // it; the query then answers null instead of a dangling address.
    QPointer<QWidget> textBoxView;
    QVariantMap imageBox;
    // Borrowed, not owned: the note must outlive its use here, or be set back to null.
    QlBookNote *editorNote = nullptr;
    QPointer<QWidget> readerWidget;
    QList<QRectF> textBoxes, imageBoxes;
    QList<AttributedString> storedTexts;

    bool addBlankPagePageNo(long long index, int pageNo) override
    {
        calls.append(QStringLiteral("blank %1 %2").arg(index).arg(pageNo));
        return true;
    }
    bool addPDFPagePageNoMd5LinkPageNoRefresh(long long index, int pageNo, const QString &md5,
                                              int linkPageNo, bool refresh) override
    {
        calls.append(QStringLiteral("pdf %1 %2 %3 %4 %5")
                         .arg(index)
                         .arg(pageNo)
                         .arg(md5)
                         .arg(linkPageNo)
                         .arg(int(refresh)));
        return true;
    }
    bool removePage(long long index) override
    {
        calls.append(QStringLiteral("remove %1").arg(index));
        return true;
    }
    bool upPage(long long index) override
    {
        calls.append(QStringLiteral("up %1").arg(index));
        return true;
    }
    bool downPage(long long index) override
    {
        calls.append(QStringLiteral("down %1").arg(index));
        return true;
    }
    bool isPageNoBlank(int p) const override { return blank.contains(p); }
    bool isPageNoTopBlank(int p) const override { return topBlank.contains(p); }
    bool isPageNoBottomBlank(int p) const override { return bottomBlank.contains(p); }
    bool isPageNoWhiteBlank(int p) const override { return whiteBlank.contains(p); }
    QList<long long> indicesFromPageNo(int p) const override
    {
        // Without an entry a page number maps to the index one below it, so page 3 gives {2}. An
        // entry replaces that default, which lets one page stand at several indices or at none.
        return indices.value(p, {p - 1});
    }
    long long imageCount() const override { return count; }
    bool pdfEditMode() const override { return editMode; }
    QVariantMap editingTextBox() const override { return textBox; }
    QWidget *editingTextBoxView() const override { return textBoxView; }
    QVariantMap editingImageBox() const override { return imageBox; }
    bool createTextBoxFromRectEdit(const QRectF &rect, bool) override
    {
        // Appended in call order, so a test can match the nth box with the nth stored text.
        textBoxes.append(rect);
        return true;
    }
    bool createImageBoxFromRectImage(const QRectF &rect, const QImage &) override
    {
        // The picture itself is dropped; tests can check where an image box was asked for and how
        // many there were.
        imageBoxes.append(rect);
        return true;
    }
    bool setTextForTextBox(const AttributedString &text) override
    {
        storedTexts.append(text);
        return true;
    }
    QlBookNote *excerptEditorNote() const override { return editorNote; }
    QWidget *readerView() const override { return readerWidget; }
    bool isNoteEditable() const override { return editable; }
};

} // namespace pvtest
