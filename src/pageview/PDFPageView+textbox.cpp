// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening and closing the in-place editor of the reader's current text box.
#include "PDFPageView.h"

#include "AnnotTextBackView.h"
#include "PageEditHosts.h"
#include "PageEditLog_p.h"

#include <platform/text/Rtf.h>
#include <platform/ui/ViewController.h>

#include <cmath>

namespace {

double diagonal(const QRectF &r)
{
    return std::sqrt(r.width() * r.width() + r.height() * r.height());
}

// The window's root view: the root controller's view when one is registered, else the
// top-level widget.
QWidget *rootViewOf(QWidget *w)
{
    if (const auto &f = PageEditHosts::shared().rootViewController)
        if (ViewController *root = f(w))
            return root->view();
    return w->window();
}

} // namespace

AnnotTextBackView *PDFPageView::editBackView() const
{
    return m_editBackView;
}

bool PDFPageView::isEditingTextBox() const
{
    return m_editBackView != nullptr;
}

QTextEdit *PDFPageView::editingTextView() const
{
    return m_editBackView ? m_editBackView->textView() : nullptr;
}

void PDFPageView::resignTextBox()
{
    if (m_editBackView)
        m_editBackView->endEditing();
}

void PDFPageView::beginEditTextBox()
{
    // An earlier editor ends in the ordinary way first, so its text reaches the reader.
    if (AnnotTextBackView *old = m_editBackView) {
        old->endEditing();
        old->setEditor(nullptr);
        m_editBackView = nullptr;
    }
    PageEditReader *edit = editReader();
    const QVariantMap box = edit ? edit->editingTextBox() : QVariantMap();
    if (box.isEmpty()) {
        qCInfo(lcPageEdit) << "no text box is being worked on";
        return;
    }
    QWidget *root = rootViewOf(this);
    const QRectF P = box.value(QStringLiteral("rect")).toRectF();
    const QRectF V = cvtRectToView(P);
    const double z = zoomFactor();
    const QRectF onWidget(V.x() * z, V.y() * z, V.width() * z, V.height() * z);
    const QRectF R(QPointF(mapTo(root, onWidget.topLeft().toPoint())), onWidget.size());
    const double scale = diagonal(P) > 0 ? diagonal(R) / diagonal(P) : 1.0;

    QWidget *editingView = edit->editingTextBoxView();
    if (editingView)
        for (const char *name : {"resizeHandler", "deleteButton"})
            if (QWidget *w = editingView->findChild<QWidget *>(QLatin1String(name)))
                w->hide();

    auto *back = new AnnotTextBackView(this, root, scale);
    m_editBackView = back;
    back->setEditingView(editingView);
    // The container lies exactly over the box on the page (not over the handles around it).
    QRectF frame = R;
    if (QWidget *area = edit->editingTextBoxArea())
        frame = QRectF(QPointF(area->mapTo(root, QPoint(0, 0))), area->size());
    back->setUpContainer(frame);
    back->setInputFrame(QRectF(QPointF(mapTo(root, QPoint(0, 0))), size()));

    // Missing or unreadable RTF gives an empty text.
    const QByteArray rtf = box.value(QStringLiteral("rtf")).toByteArray();
    Result<AttributedString> text = rtf.isEmpty() ? Result<AttributedString>(AttributedString())
                                                  : Rtf::read(rtf);
    back->setText(text ? text.value() : AttributedString());
    back->show();
    back->raise();
    // The editor takes the keys at once: letters typed in a wait were lost, or fell on the
    // page and its tools.
    if (QWidget *editor = back->textView())
        editor->setFocus(Qt::OtherFocusReason);
}

void PDFPageView::textBoxEditorResized(const QSize &size)
{
    PageEditReader *edit = editReader();
    if (edit && edit->fitEditingTextBox(QSizeF(size)))
        return;
    // Widget coordinates are not scaled between the backdrop and the page: the size carries.
    if (QWidget *view = edit ? edit->editingTextBoxView() : nullptr)
        view->resize(size);
}

void PDFPageView::textBoxEditingEnded(AnnotTextBackView *editor)
{
    if (m_editBackView == editor)
        m_editBackView = nullptr;
    // A page that left its window drops the text: only the editor is taken down.
    if (!inWindow())
        return;
    if (PageEditReader *edit = editReader())
        edit->setTextForTextBox(editor->text());
}
