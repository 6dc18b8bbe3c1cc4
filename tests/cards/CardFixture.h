// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A card over notes of notebook "T", 480 wide, fonts pinned to an installed family, with a
// host whose study board, editor and column states a test sets.

#include "../db/OrderingFixture.h"
#include "../support/RecordingShell.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <cards/NoteCardCell.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace cardtest {

struct FakeHost : NoteCardHost
{
    int mode = -1;
    bool qa = false;
    bool answer = false;
    bool painting = false;
    bool editable = true;
    bool linksOnFlashcard = false;
    int review = 0;
    const NoteCardView *editorCard = nullptr;
    QString author;
    int context = 0;
    // Answers to prompts, in order (-1 once they run out), and what was asked.
    QList<int> answers;
    QStringList prompts;
    int questionEditingStarted = 0;
    CardInkLayer *ink = nullptr;
    int itemsRefreshed = 0;
    void refreshItemsEdit() override { ++itemsRefreshed; }
    bool rectcut = false;
    int previousToolCalls = 0;
    CardInkLayer *paintLayer() const override { return ink; }
    // Recognition: whether a recogniser answers, and the request waiting for its result.
    bool recognizer = false;
    std::function<void(const QString &)> pendingRecognition;
    int drawingStarted = 0;
    QImage recognitionImage; // the picture the last recognition was asked to read
    bool recognizeText(const QImage &image, std::function<void(const QString &)> done) override
    {
        if (!recognizer)
            return false;
        recognitionImage = image;
        pendingRecognition = std::move(done);
        return true;
    }
    void startCardDrawing() override { ++drawingStarted; }
    QWidget *board = nullptr; // the study board's view the card's menus show in
    QWidget *menuView() const override { return board; }
    bool canRecognizeText() const override { return recognizer; }
    // The editor studies the card's question side; how often a review tap flipped it.
    bool studying = false;
    int flips = 0;
    bool studyQuestion() const override { return studying; }
    void flipFlashcard() override { ++flips; }
    bool rectcutMode() const override { return rectcut; }
    void goToPreviousTool() override { ++previousToolCalls; }
    int contextIndex() const override { return context; }
    // The notebook pane's notebook, and the note a review was told to come back to.
    QString paneTopic;
    QlBookNote *reviewing = nullptr;
    QString notebookPaneTopic() const override { return paneTopic; }
    void setReviewingNote(QlBookNote *note) override { reviewing = note; }
    int runPrompt(const QString &message, const QStringList &) override
    {
        prompts << message;
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    bool editQuestion(NoteCardView *, bool finish) override
    {
        if (!finish)
            ++questionEditingStarted;
        return true;
    }
    int studyMode() const override { return mode; }
    bool isQAMode() const override { return qa; }
    bool studyAnswer() const override { return answer; }
    const NoteCardView *noteEditor() const override { return editorCard; }
    bool paintController() const override { return painting; }
    bool showLinksOnFlashcard() const override { return linksOnFlashcard; }
    int reviewMode() const override { return review; }
    bool isNoteEditable(QlBookNote *) const override { return editable; }
    QString authorOfEdit(QlBookNote *) const override { return author; }
};

inline CardFonts pinnedFonts()
{
    CardFonts f;
    f.baseFontSize = 15;
    f.titleFontName = f.highlightFontName = f.commentFontName = QStringLiteral("DejaVu Sans");
    return f;
}

class CardFixture : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        card = std::make_unique<NoteCardView>();
        card->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        card->setHost(&host);
        card->setFonts(pinnedFonts());
        card->resize(480, 700);
        card->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        card.reset();
        OrderingFixture::TearDown();
    }
    QlBookNote *note(const QString &id, const QVariantMap &values = {})
    {
        QlBookNote *n = add(id, values);
        save();
        return n;
    }
    void show(const QList<QlBookNote *> &notes)
    {
        card->setNotes(notes);
        card->refresh();
        QCoreApplication::processEvents();
    }
    // Edits a row's text and ends the edit (saving it).
    void edit(TableIndex index, const AttributedString &text)
    {
        card->scrollToRow(index, VirtualTableView::ScrollPosition::Top);
        QCoreApplication::processEvents();
        NoteTextView *view = card->beginEditingRow(index);
        ASSERT_NE(view, nullptr) << index.section << "," << index.row;
        view->setAttributedText(text);
        card->textViewDidChange(view);
        card->resignTextView();
        QCoreApplication::processEvents();
    }
    static QVariantMap text(const QString &t) { return {{"type", "TextNote"}, {"text", t}}; }

    FakeHost host;
    std::unique_ptr<NoteCardView> card;
};

} // namespace cardtest
