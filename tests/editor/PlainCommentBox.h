// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <editor/InlineCommentEditor.h>

#include <QPointer>
#include <QTextEdit>

// A plain text box standing in for the rich comment page where pictures are drawn offscreen.
struct PlainCommentBox : InlineCommentEditor
{
    explicit PlainCommentBox(QWidget *parent, bool dirty = false)
        : box(new QTextEdit(parent))
        , isDirty(dirty)
    {}
    ~PlainCommentBox() override { delete box; }
    QWidget *view() override { return box; }
    bool dirty() const override { return isDirty; }
    QString editText() const override { return box->toPlainText(); }
    QString htmlPlainText() const override { return {}; }
    QSizeF htmlSize() const override { return {}; }
    QPointer<QTextEdit> box;
    bool isDirty = false;
};
