// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The dimmed overlay the library's cells lay over a list to edit one item's title as plain
// text. It takes the keyboard at once with the old title selected. Return, a click beside the
// box or leaving the field ends it once (Escape with the old title); the subclass then hands
// the text to its pane.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QTextEdit;

class CellTitleEditor : public QWidget
{
    Q_OBJECT
public:
    QTextEdit *textView() const { return m_text; }
    // Ends editing: `commit` takes the text, the overlay goes.
    void finish();

protected:
    struct Look
    {
        QString name;           // object names "<name>TitleEditor" and "<name>TitleText"
        QString accessibleName;
        bool themed = true;     // the theme's background and text colours, no document margin
        bool frameless = false;
    };
    CellTitleEditor(QWidget *over, const QRect &box, const Look &look, const QString &text);
    virtual void commit(const QString &text) = 0;

    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *m_text = nullptr;
    QString m_original;
    QPointer<QWidget> m_before; // what held the keys when the field opened
    bool m_done = false;
};
