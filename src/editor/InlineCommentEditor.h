// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rich comment editor that the popup note editor docks at the bottom of its panel while
// the user writes a comment. The editor owns it while the edit is open; destroying it destroys
// its view. By default it is the rich comment page (NoteEditViewController); tests install
// their own (setFactory). Main thread only.

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class NoteEditViewController;
class QWidget;

class InlineCommentEditor
{
public:
    virtual ~InlineCommentEditor() = default;
    // The editor's view; parented to the panel by the caller.
    virtual QWidget *view() = 0;
    // The rich comment page behind the editor, when it is one (an existing comment is loaded
    // into it); null otherwise.
    virtual NoteEditViewController *commentPage() { return nullptr; }
    // Whether the text changed since the editor opened.
    virtual bool dirty() const = 0;
    // The content: HTML when it carries formatting, else plain text.
    virtual QString editText() const = 0;
    // The plain rendering of formatted content; a null string for plain content.
    virtual QString htmlPlainText() const = 0;
    // The rendered size of formatted content, in points.
    virtual QSizeF htmlSize() const = 0;
    // Brings the answers above up to date (a page may hold typing it has not reported yet) and
    // then calls `done`, at once or later on the main thread. The editor stays alive until then
    // when the caller holds it.
    virtual void fetch(std::function<void()> done) { done(); }

    using Factory = std::function<std::unique_ptr<InlineCommentEditor>(QWidget *parent)>;
    // An empty factory restores the rich comment page. A factory that answers none means no
    // inline editor can open; the popup editor then says it is not available.
    static void setFactory(Factory factory);
    static std::unique_ptr<InlineCommentEditor> create(QWidget *parent);
};
