// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CellTitleEditor.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTimer>

namespace {

void titleEditorFill(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(c.alpha() > 0);
}

} // namespace

CellTitleEditor::CellTitleEditor(QWidget *over, const QRect &box, const Look &look, const QString &text)
    : QWidget(over)
{
    setObjectName(look.name + QStringLiteral("TitleEditor"));
    setGeometry(over->rect());
    titleEditorFill(this, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.2f));
    auto *holder = new QWidget(this);
    holder->setGeometry(box);
    titleEditorFill(holder, Qt::white);
    m_text = new QTextEdit(holder);
    m_text->setObjectName(look.name + QStringLiteral("TitleText"));
    m_text->setAccessibleName(look.accessibleName);
    m_text->setAcceptRichText(false);
    if (look.frameless)
        m_text->setFrameShape(QFrame::NoFrame);
    m_text->setGeometry(holder->rect());
    QFont f = m_text->font();
    f.setPixelSize(14);
    m_text->setFont(f);
    if (look.themed) {
        QPalette p = m_text->palette();
        p.setColor(QPalette::Base, AppDelegate::themeColor(QlTheme::Role::Background));
        p.setColor(QPalette::Text, AppDelegate::themeColor(QlTheme::Role::Text));
        m_text->setPalette(p);
        m_text->document()->setDocumentMargin(0);
    }
    m_text->setPlainText(text);
    m_original = text;
    m_before = QApplication::focusWidget();
    m_text->installEventFilter(this);
    show();
    raise();
    // The field takes the keys at once, its old title selected, so what is typed right away
    // replaces the title and no key falls on the list beneath.
    m_text->selectAll();
    m_text->setFocus(Qt::OtherFocusReason);
}

bool CellTitleEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A line break ends the edit and is never part of the title.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            finish();
            return true;
        }
        // Escape leaves the title as it was.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_text->setPlainText(m_original);
            finish();
            return true;
        }
    }
    if (watched == m_text && event->type() == QEvent::FocusOut && !m_done)
        QTimer::singleShot(0, this, [this] { finish(); });
    return QWidget::eventFilter(watched, event);
}

void CellTitleEditor::mouseReleaseEvent(QMouseEvent *)
{
    finish();
}

void CellTitleEditor::finish()
{
    if (m_done)
        return;
    m_done = true;
    const QString text = m_text->toPlainText();
    const bool hadKeys = m_text->hasFocus();
    m_text->removeEventFilter(this);
    commit(text);
    // Ended from the keyboard, the keys go back where they were (the tile), not on to
    // whatever follows in the window, where a space would press a button.
    if (hadKeys && m_before && m_before->isVisible() && m_before->window() == window())
        m_before->setFocus(Qt::OtherFocusReason);
    hide();
    deleteLater();
}
