// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteTitleEditView.h"

#include "DigestTableView.h"
#include "DigestTableViewCell.h"

#include <model/QlBookNote.h>

#include <widgets/PopupActionMenu.h>
#include <widgets/StyledTextEditor.h>
#include <widgets/TextStyleKeys.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

NoteTitleEditView::NoteTitleEditView(DigestTableView *list, QlBookNote *note, int subIndex,
                                     QRectF labelFrame)
    : QWidget(list), m_list(list), m_note(note), m_subIndex(subIndex <= 0 ? 1 : subIndex)
{
    setObjectName(QStringLiteral("NoteTitleEditView"));
    m_noteId = note ? note->noteid() : QString();
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(list->rect());
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("NoteTitleEditContainer"));
    m_container->setGeometry(labelFrame.toAlignedRect());
    m_container->setAutoFillBackground(true);
    m_textView = new StyledTextEditor(m_container);
    m_textView->setAccessibleName(tr("Note text"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setGeometry(m_container->rect());
    m_textView->document()->setDocumentMargin(0);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->installEventFilter(this);
    connect(m_textView, &StyledTextEditor::editingEnded, this, &NoteTitleEditView::endEditing);
    connect(m_textView, &QTextEdit::textChanged, this, &NoteTitleEditView::textChanged);
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, &NoteTitleEditView::checkCaret);
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &NoteTitleEditView::checkFrame);
}

NoteTitleEditView::~NoteTitleEditView()
{
    m_timer.stop();
}

DigestTableViewCell *NoteTitleEditView::targetCell() const
{
    return m_cell;
}

void NoteTitleEditView::setTarget(DigestTableViewCell *cell, RowPart *label)
{
    m_cell = cell;
    m_label = label;
}

void NoteTitleEditView::begin()
{
    // The row's menu is for the row, not for the words being typed: left open over the editor,
    // the first Escape would close it instead of ending the edit.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    QTextCursor cursor = m_textView->textCursor();
    cursor.setPosition(std::clamp(selectedLocation, 0, int(m_textView->document()->characterCount()) - 1));
    m_textView->setTextCursor(cursor);
    m_textView->setFocus(Qt::OtherFocusReason);
    m_timer.start();
}

void NoteTitleEditView::checkFrame()
{
    if (m_ended || !m_list)
        return;
    // A row loaded again (moved a level in or out) is shown by a new cell, and a cell shown
    // again for another note no longer holds the label: the editor follows the note's own.
    if (!m_cell || !m_cell->isVisible() || m_cell->note() != m_note) {
        DigestTableViewCell *cell = m_list->cellShowingNote(m_noteId);
        if (!cell || cell->note() != m_note)
            return;
        RowPart *label = cell->labelOfSubIndex(m_subIndex);
        setTarget(cell, label ? label : &cell->highlightLabelMin());
    }
    if (!m_label)
        return;
    const QRectF labelRect = m_cell->rowRectOf(m_label);
    const QPoint at = mapFromGlobal(m_cell->mapToGlobal(labelRect.topLeft().toPoint()));
    if (!rect().contains(m_container->geometry()))
        return;
    m_container->move(at.x(), at.y() - 2);
}

void NoteTitleEditView::textChanged()
{
    // The text view grows with its text; the container keeps its frame and clips it.
    const qreal needed = m_textView->document()->size().height();
    const int h = int(std::ceil(needed)) + 50;
    m_textView->resize(m_container->width(), std::max(h, m_container->height()));
    m_textView->verticalScrollBar()->setValue(0);
    checkCaret();
}

void NoteTitleEditView::checkCaret()
{
    if (!m_list || m_ended)
        return;
    const QRect caret = m_textView->cursorRect();
    const QRect inView(m_textView->viewport()->mapTo(this, caret.topLeft()), caret.size());
    const QRect input = rect();
    const int over = inView.bottom() + 50 - input.bottom();
    if (over > 0) {
        m_list->setContentOffset(m_list->contentOffset() + over);
        m_container->move(m_container->x(), m_container->y() - over);
    } else if (inView.top() < input.top()) {
        const int under = input.top() - inView.top();
        m_list->setContentOffset(m_list->contentOffset() - under);
        m_container->move(m_container->x(), m_container->y() + under);
    }
}

void NoteTitleEditView::endEditing()
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    const bool typing = m_textView->hasFocus();
    QPointer<NoteTitleEditView> self(this);
    if (m_list)
        m_list->titleEditingEnded(this);
    if (self) {
        // The keys go back to the list, as after a click on a row; hidden with the keys, the
        // editor would hand them on to the window's next control, another pane's button.
        if (typing && m_list)
            m_list->setFocus(Qt::OtherFocusReason);
        hide();
        deleteLater();
    }
}

bool NoteTitleEditView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_textView && !m_ended) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool ret = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (ret && !supportReturn && key->modifiers() == Qt::NoModifier) {
                endEditing();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                endEditing();
                return true;
            }
            // Tab and Shift+Tab move the row being written in and out a level, as they do on
            // the row: typed into the text, Tab put a tab in the title and Shift+Tab, which the
            // text does not take, ended the edit with the keys on the row above's button.
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                const bool outdent = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                if (m_list)
                    m_list->levelKeyFromEditor(this, outdent);
                return true;
            }
            // An excerpt or a comment takes bold, italic and underline by their keys; the
            // title is plain text.
            if (m_textView->acceptRichText() && textstyle::handleKey(m_textView, key))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // A menu of the editor itself keeps the edit open. Keys taken away to nowhere
            // (the program quitting, which saves right after) end it at once; keys moving to
            // another widget end it on the next turn, after the press that moved them.
            const bool kept = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
            if (!kept && !QApplication::focusWidget())
                endEditing();
            else if (!kept)
                QTimer::singleShot(0, this, [this] {
                    if (!m_ended && !m_textView->hasFocus())
                        endEditing();
                });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteTitleEditView::mousePressEvent(QMouseEvent *event)
{
    m_startPos = event->position();
    m_mouseMove = false;
}

void NoteTitleEditView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF d = event->position() - m_startPos;
    if (std::abs(d.x()) > 16 || std::abs(d.y()) > 16)
        m_mouseMove = true;
}

void NoteTitleEditView::mouseReleaseEvent(QMouseEvent *event)
{
    QPointer<DigestTableView> list = m_list;
    const QPointF at = mapTo(parentWidget(), event->position().toPoint());
    const bool tap = !m_mouseMove;
    endEditing();
    if (tap && list)
        list->startEditAtPoint(at);
}
