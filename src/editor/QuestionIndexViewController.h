// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The question index chooser: a sheet listing the parts of one note (title, excerpt, each
// comment) where the user selects the parts that make a flashcard's question, beside a preview
// of them, and saves. One part becomes the note's question index; several parts become one
// complex question record appended to the comment list (a picture of the parts, their part
// indices), which the question index then names.
//
// No command presents it; a presenter sets the note and shows it in a navigation controller
// as a modal sheet. The preview is the question mask editor: the user covers parts of the
// picture with masks, which the record keeps and the stored picture shows blurred.
//
// Saving never stores an index above the note's 7-bit limit: Save then says so and changes
// nothing. Main thread only.

#include <platform/ui/ViewController.h>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <memory>

class AppPrompts;
class MaskEditController;
class QLabel;
class QListWidget;
class QlBookNote;
class QlModelTool;

class QuestionIndexViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit QuestionIndexViewController(QObject *parent = nullptr);
    ~QuestionIndexViewController() override;

    QlBookNote *note() const { return m_note; }
    void setNote(QlBookNote *note);
    void setModelTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    // The refusal's answerer (null: the application's prompts).
    void setPrompts(std::shared_ptr<AppPrompts> prompts) { m_prompts = std::move(prompts); }

    QListWidget *tableView() const { return m_tableView; }
    // Row r shows part r + 1: row 0 the title, row 1 the excerpt, row k + 2 comment k.
    int rowCount() const;
    // 80 for a part that can be chosen, 0 for none, an empty text, a text holding a note link
    // and the complex question record itself.
    static double heightForPart(const QVariant &part);
    double rowHeight(int row) const;
    QList<int> selectedRows() const;
    void selectRow(int row, bool selected);

    // Puts the automatic part back when nothing is selected.
    void checkSelect();
    // The chosen parts drawn as one picture; null without a part or a renderer.
    QImage questionBackgroundImage() const;
    void updateQuestionImage();
    // The picture stored with a complex question, with the masks drawn over it.
    QImage questionImage() const;
    // The masks drawn over the preview.
    QVariantList masks() const;
    MaskEditController *maskEditor() const { return m_maskEditor; }

    // Save: true when it stored and closed; false when it refused (the sheet stays open).
    bool saveQuestion();
    // Close: nothing is saved.
    void dismissModalViewController();

signals:
    // The sheet closed (saved or not).
    void dismissed();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void reloadRows();
    void refuse(const char *key);
    void dismissSheet();
    void selectionChanged();
    QVariant partForRow(int row) const;

    QlBookNote *m_note = nullptr; // borrowed from the main context
    std::shared_ptr<QlModelTool> m_tool;
    std::shared_ptr<AppPrompts> m_prompts;
    QListWidget *m_tableView = nullptr;
    QLabel *m_preview = nullptr; // says why there is no picture
    MaskEditController *m_maskEditor = nullptr;
    QVariantList m_masks;
    QList<int> m_lastSelection;
    bool m_selecting = false;
};
