// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Recolouring side notes and dropping onto the side-notes column.
//
// Colours: "ChangeNoteColor" {"notes", "rect", "view"} opens the shared colour picker in a
// popover; a colour or style picked there restyles every note given (one undo group), keeps
// the last single note's style as the default for new notes, moves a new colour to the front
// of the recent-colour queue and marks every notebook touched dirty.
//
// Drops: the column is a drop target of its window. A drag over a loaded, shown note view
// goes to that view; a drag over the empty column lights the column's border and, when
// dropped, makes a new page note at the drop point (or, while a comment is typed, feeds the
// comment) and hands the dragged content to the reader ("DragToNote"). Outside the column,
// and for note links over empty column space, the popup editor answers.
//
// The controller owns one NoteLineRecolour and reaches the window through NoteLineDropHost.
// Main thread only.

#include <app/HostDragDrop.h>
#include <widgets/CVColorPickerViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QObject>
#include <QPointer>

class QlBookNote;
class QTextEdit;
class QWidget;
struct Notification;

class NoteLineDropHost
{
public:
    virtual ~NoteLineDropHost();

    virtual QWidget *notelineView() const = 0;
    // The object notifications are posted with and the undo manager is found by.
    virtual QObject *notifyObject() const = 0;
    virtual bool belongsToWindow(const Notification &notification) const = 0;

    // The study board refuses edits (read-only notebook, presentation).
    virtual bool notEditable() const = 0;
    // The column's view is hidden (note mode off).
    virtual bool columnHidden() const = 0;
    // The popup editor's answer for a drag, or none (also when no editor is open).
    virtual QlDropTarget *popupEditorCheckDragging(const QVariantMap &info) = 0;
    // The note views that may take a drag: shown, with their content loaded, in the order
    // of the column's subviews from back to front.
    virtual QList<QlDropTarget *> dropNoteViews() const = 0;
    // While a comment is typed: the note and the input; none otherwise.
    virtual QlBookNote *editingNote() const = 0;
    virtual QTextEdit *commentInputField() const = 0;
    // A new page note at a point of the window (the reader's bookmark), or none.
    virtual QlBookNote *addPageNoteAt(const QPointF &windowPoint) = 0;
};

class NoteLineRecolour final : public QObject,
                               public QlDropTarget,
                               private CVColorPickerViewControllerDelegate,
                               private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    explicit NoteLineRecolour(NoteLineDropHost *host, QObject *parent = nullptr);
    ~NoteLineRecolour() override;

    // ----- Colours -----
    void changeNoteColor(const Notification &notification);
    CVColorPickerViewController *colorPickerController() const { return m_picker; }
    // A new picker over the 16 note colours of the current theme (creation, theme changes).
    void rebuildColorPicker();
    QlUIPopoverController *popover() const { return m_popover; }
    // "DismissPopover" (none: always) closes the colour popover without animation.
    void closePopover(const Notification *notification);

    static QString getHighlightStyleFromColorTypeFillType(int colorType, int fillType);
    // The colour index (0-15) of a note colour of the current theme; -1 for any other.
    static int colorIndexOf(const QColor &color);
    void setColorTypeOfNoteLst(int colorType, const QList<QlBookNote *> &notes);
    void setFillTypeOfNoteLst(int styleNumber, const QList<QlBookNote *> &notes);
    // Notes of a "notes" value: records, object ids or note ids.
    static QList<QlBookNote *> notesFromValue(const QVariant &value);

    // ----- Drops -----
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    QlDropTarget *lastDropFootNote() const { return m_lastDropFootNote; }
    // The empty column is the drop target (its border is lit).
    bool columnHighlighted() const { return m_columnHighlighted; }
    // The border drawn over the column while it is highlighted, else none.
    QWidget *dropBorder() const { return m_border; }

private:
    void colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *,
                                                 const QColor &) override;
    void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                 const QColor &color) override;
    void colorPickerViewControllerDidCancel(CVColorPickerBaseViewController *) override;
    void colorPickerViewControllerDidChangeStyle(CVColorPickerBaseViewController *,
                                                 int style) override;
    void popoverControllerDidDismissPopover(QlUIPopoverController *) override;

    QList<QlBookNote *> pickerNotes() const;
    void restyle(const QList<QlBookNote *> &notes, const std::function<QString(QlBookNote *)> &style,
                 bool colourChange, int colorType);
    void setColumnHighlighted(bool on);
    void dismissPopover(bool animated);

    class DropBorder;
    NoteLineDropHost *m_host;
    QPointer<QWidget> m_border;
    QPointer<CVColorPickerViewController> m_picker;
    QPointer<QlUIPopoverController> m_popover;
    QlDropTarget *m_lastDropFootNote = nullptr;
    bool m_columnHighlighted = false;
};
