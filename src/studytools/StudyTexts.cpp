// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudyTexts.h"

#include <app/EnglishTexts.h>

#include <QHash>

namespace {

// Gives the study commands' string keys their English wording: a hash from key to text is built
// and handed to the application's English texts under one context name. That name has to equal the
// context a lookup passes to Qt, as text() in TextLinkCommands.cpp does; under a different one the
// entries would not be found and the bare keys would show. Commands ask by key, so a wording can
// change here while the key stays as it is.
const char *const kContext = "StudyCommands";

// The left side is the key exactly as the code asks for it, the right side what the user reads.
// Case, spaces and punctuation all count in the match, so "Horizonal split" has to keep that
// spelling for as long as callers use it; correcting the key alone would lose its text. A key need
// not resemble its text either: "SelectBoard" shows as "Notebooks of This Document".
QHash<QString, QString> studyTextTable()
{
    // The pairs are inserted in turn, so a key listed twice silently keeps the later text, unlike
    // StudyCommandTable::add(), where the first one stays. Some switches own several keys that
    // should be reworded together: "AutoOCR" is the row, "AutoOCROn" and "AutoOCROff" tell the new
    // state. In "Bind Succeeded %1" the key's %1 is just two characters to match, while the text's
    // %1 is the place QString::arg() fills, so a new wording must keep it.
    return {
        // Buttons of prompts.
        {QStringLiteral("OKButton"), QStringLiteral("OK")},
        {QStringLiteral("YesButton"), QStringLiteral("Yes")},
        {QStringLiteral("NoButton"), QStringLiteral("No")},
        {QStringLiteral("CancelButton"), QStringLiteral("Cancel")},
        // Menu rows and sections.
        {QStringLiteral("AlwaysOCR"), QStringLiteral("Always Recognize Text")},
        {QStringLiteral("AlwaysOCR2"), QStringLiteral("Recognize Text of Every Excerpt")},
        {QStringLiteral("AutoAddMindMap"), QStringLiteral("Add New Excerpts to the Mind Map")},
        {QStringLiteral("AutoAddCardDeck"), QStringLiteral("Add New Excerpts to the Card Deck")},
        {QStringLiteral("AutoOCR"), QStringLiteral("Recognize Text of Picture Excerpts")},
        {QStringLiteral("AutoOCROn"), QStringLiteral("Text recognition of picture excerpts is on")},
        {QStringLiteral("AutoOCROff"), QStringLiteral("Text recognition of picture excerpts is off")},
        {QStringLiteral("AutoOCROnDetail"),
         QStringLiteral("The text of each new picture excerpt is recognized and kept with it.")},
        {QStringLiteral("AutoTitlePrompt"), QStringLiteral("New excerpts become note titles")},
        {QStringLiteral("AutoTitlePromptOff"), QStringLiteral("New excerpts no longer become note titles")},
        {QStringLiteral("BookCorvanelles"), QStringLiteral("Document Notebooks")},
        {QStringLiteral("BookDirHorizon"), QStringLiteral("Pages scroll horizontally")},
        {QStringLiteral("BookDirVertical"), QStringLiteral("Pages scroll vertically")},
        {QStringLiteral("BookDirHorizonN"), QStringLiteral("Horizontal Scrolling")},
        {QStringLiteral("BookDirVerticalN"), QStringLiteral("Vertical Scrolling")},
        {QStringLiteral("CardsToSpeech"), QStringLiteral("Read Cards Aloud")},
        {QStringLiteral("Cooperate"), QStringLiteral("Share and Work Together")},
        {QStringLiteral("Crop"), QStringLiteral("Crop Margins")},
        {QStringLiteral("Deck"), QStringLiteral("Card Deck")},
        {QStringLiteral("Horizonal split"), QStringLiteral("Horizontal split")},
        {QStringLiteral("Document TOC"), QStringLiteral("Document Contents")},
        {QStringLiteral("Go Topic"), QStringLiteral("Go to Notebook")},
        {QStringLiteral("MarginList"), QStringLiteral("Margin Notes List")},
        {QStringLiteral("MindMap"), QStringLiteral("Mind Map")},
        {QStringLiteral("NoteTaking"), QStringLiteral("Note Taking")},
        {QStringLiteral("OCR"), QStringLiteral("Text Recognition")},
        {QStringLiteral("Search in book(read mode)"), QStringLiteral("Search in the Document")},
        {QStringLiteral("SetEmphasisHighlight"), QStringLiteral("Emphasis Highlight Colour")},
        {QStringLiteral("Stop Apple Pencil"), QStringLiteral("Draw Only with a Pen")},
        {QStringLiteral("Multi views"), QStringLiteral("Multiple Views")},
        {QStringLiteral("Read-Only mode"), QStringLiteral("Read-Only Mode")},
        {QStringLiteral("View Hidden notes"), QStringLiteral("View Hidden Notes")},
        {QStringLiteral("Two page mode"), QStringLiteral("Two-Page Mode")},
        {QStringLiteral("Go page number"), QStringLiteral("Go to Page")},
        {QStringLiteral("SelectBoard"), QStringLiteral("Notebooks of This Document")},
        {QStringLiteral("Sync Location To Other Window"),
         QStringLiteral("Follow the Location in the Other Window")},
        {QStringLiteral("Sync Book on clicking MindMap"),
         QStringLiteral("Go to the Excerpt When a Map Node Is Clicked")},
        {QStringLiteral("Sync MindMap on clicking Book"),
         QStringLiteral("Go to the Map Node When an Excerpt Is Clicked")},
        {QStringLiteral("Sync Book on clicking MindMap Prompt"),
         QStringLiteral("Clicking a map node now shows its excerpt in the document")},
        {QStringLiteral("Sync MindMap on clicking Book Prompt"),
         QStringLiteral("Clicking an excerpt now shows its node in the map")},
        {QStringLiteral("More Powerful Excerpt Features"),
         QStringLiteral("More excerpt features are in the excerpt settings")},
        {QStringLiteral("Emphasis mode"), QStringLiteral("Emphasis Mode")},
        {QStringLiteral("EmphasisCloze"), QStringLiteral("Emphasis as Cloze")},
        {QStringLiteral("EmphasisOn"), QStringLiteral("Emphasis is on")},
        {QStringLiteral("EmphasisOff"), QStringLiteral("Emphasis is off")},
        {QStringLiteral("EmphasisAsClozeInfo"),
         QStringLiteral("Emphasized words are hidden as clozes on cards")},
        {QStringLiteral("NewHighlightIntoMap"), QStringLiteral("New excerpts are added to the mind map")},
        {QStringLiteral("NewHighlightIntoMapOff"),
         QStringLiteral("New excerpts are no longer added to the mind map")},
        {QStringLiteral("SketchGesture"), QStringLiteral("Sketch Gestures")},
        {QStringLiteral("Scribble Shortcut"), QStringLiteral("Handwriting Shortcut")},
        {QStringLiteral("OCR Lan Set Default"), QStringLiteral("Recognition language set as default")},
        {QStringLiteral("OCRFailedPrompt"), QStringLiteral("The text could not be recognized")},
        {QStringLiteral("ForceOCRPrompt"), QStringLiteral("Recognize the text again?")},
        {QStringLiteral("Bind Succeeded title"), QStringLiteral("Card Deck Bound")},
        {QStringLiteral("Bind Succeeded %1"),
         QStringLiteral("New cards of this notebook now go to the card deck %1")},
        {QStringLiteral("You need to use Apple Pencil to write text"),
         QStringLiteral("Use a pen to write text")},
        // The selection bar's rows.
        {QStringLiteral("DeleteHighlight"), QStringLiteral("Delete")},
        {QStringLiteral("LinkNote"), QStringLiteral("Link Notes")},
        {QStringLiteral("ReGroup"), QStringLiteral("Regroup")},
        {QStringLiteral("Remove from MindMap"), QStringLiteral("Remove from Mind Map")},
        {QStringLiteral("CopyToMindMap"), QStringLiteral("Copy to Mind Map")},
        {QStringLiteral("TextHighlight"), QStringLiteral("Show as Text")},
        {QStringLiteral("Image"), QStringLiteral("Show as Image")},
        {QStringLiteral("CopyToDeck"), QStringLiteral("Copy to Card Deck")},
        {QStringLiteral("Select the CardDeck to enter"), QStringLiteral("Choose the card deck to open")},
    };
}

} // namespace

// Has to run before the first text is looked up. Until the table is in,
// QCoreApplication::translate() finds nothing and returns the key, so a prompt built too early
// would have a button reading "OKButton" instead of "OK", and a string fetched by then does not
// change afterwards. installStudyTools() therefore calls this ahead of the commands.
void installStudyTexts()
{
    // The hash is built during this call and not kept here; a new key needs only its row in the
    // table.
    englishtexts::addTable(kContext, studyTextTable());
}
