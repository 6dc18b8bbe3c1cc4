// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

class QMenu;
class QMimeData;

// A text editor for a note's excerpt or text in place. One styling command toggles emphasis
// (bold above a dotted underline) or, in cloze mode, a cloze (invisible text above a dotted
// underline) over the selection; the context menu offers it when emphasis mode is on. At
// either end of the text the arrow keys leave the editor: Left/Up at the start post
// "EditPrevNoteItem", Right/Down at the end post "EditNextNoteItem", each with the editor as
// object and {"isHorizontal": bool}. Ctrl+Return ends editing.
class StyledTextEditor : public QTextEdit
{
    Q_OBJECT
public:
    // Custom character properties: the underline style value (257 = single, dotted) and the
    // baseline offset in points.
    static constexpr int kUnderlineStyleProperty = QTextFormat::UserProperty + 1;
    static constexpr int kBaselineOffsetProperty = QTextFormat::UserProperty + 2;
    static constexpr int kMenuSeparatorTag = 1976;

    explicit StyledTextEditor(QWidget *parent = nullptr);

    bool emphasisMode() const { return m_emphasisMode; }
    void setEmphasisMode(bool on) { m_emphasisMode = on; }
    bool clozeMode() const { return m_clozeMode; }
    void setClozeMode(bool on) { m_clozeMode = on; }
    bool typingAttributesInProgress() const { return m_typingInProgress; }
    void setTypingAttributesInProgress(bool on) { m_typingInProgress = on; }

    // The styling command.
    void setEmphasis();
    // Prepares a context menu: the command's entry (once, when emphasis mode is on) and a
    // separator tagged 1976.
    void textMenuWillAppear(QMenu *menu);
    // The command's check mark: on when the selection starts in underlined text.
    bool validateMenuItem(QAction *item) const;

    QFont fontAtIndex(int index) const;
    QTextCharFormat dictionaryAtIndex(int index) const;
    // The attribute sets of the command for a current font.
    QTextCharFormat plainAttributes(const QFont &current) const;
    QTextCharFormat emphasisAttributes(const QFont &current) const;
    QTextCharFormat clozeAttributes(const QFont &current) const;

signals:
    void editingEnded();

protected:
    // Typing and pasting stop at the length a note keeps (TextLimits::kNoteText).
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // How many more units fit, counting the selection that typing replaces.
    qsizetype room() const;

    bool m_emphasisMode = false;
    bool m_clozeMode = false;
    bool m_typingInProgress = false;
};
