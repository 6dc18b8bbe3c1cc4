// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPreferencePane.h"

#include <QDateTime>
#include <QPointer>

class QCheckBox;
class QDateTimeEdit;

// The General preferences pane: theme, fonts, speech, review reminders, flashcards,
// selections and drags, the margin column, the renderer and the settings that need a
// restart. Every property reads and writes its setting through the host.
class GeneralPreferenceController final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit GeneralPreferenceController(QlPreferenceHost *host, QObject *parent = nullptr);

    QString identifier() const override { return QStringLiteral("GeneralPreference"); }
    QString toolbarLabel() const override { return QStringLiteral("General"); }
    QIcon toolbarImage() const override;

    static const QStringList &themeNames();
    static const QStringList &noteFontNames();
    static const QStringList &highlightFontNames();
    // What a font list shows for its stored names: the family each is drawn with.
    static QStringList fontChoiceTitles(const QStringList &names);
    // The entry of `names` a stored name shows as: its own, else the one drawn with the same
    // family, else the first.
    static int fontChoiceIndex(const QStringList &names, const QString &stored);
    static const QStringList &speechLanguageCodes();

    int displayTheme() const;
    void setDisplayTheme(int index);
    int noteFont() const;
    void setNoteFont(int index);
    int highlightFont() const;
    void setHighlightFont(int index);
    int baseFontIndex() const;
    void setBaseFontIndex(int index);
    bool titleUppercase() const;
    void setTitleUppercase(bool on);
    int speechLanIndex() const;
    void setSpeechLanIndex(int index);
    int speechSpeedIndex() const;
    void setSpeechSpeedIndex(int index);
    bool reviewNotify() const;
    void setReviewNotify(bool on);
    QDateTime reviewNotifyDate() const;
    void setReviewNotifyDate(const QDateTime &moment);
    bool allNoteAsQuestion() const;
    void setAllNoteAsQuestion(bool on);
    bool enableAutoExtend() const;
    void setEnableAutoExtend(bool on);
    bool lockShortcutColors() const;
    void setLockShortcutColors(bool on);
    int dragToMapIndex() const;
    void setDragToMapIndex(int index);
    bool attachSourceUrl() const;
    void setAttachSourceUrl(bool on);
    bool popupMenuOnNewHighlight() const;
    void setPopupMenuOnNewHighlight(bool on);
    bool linksOnMargin() const;
    void setLinksOnMargin(bool on);
    bool numbersOnPage() const;
    void setNumbersOnPage(bool on);
    bool embeddingNotes() const;
    void setEmbeddingNotes(bool on);
    int marginSizeIndex() const;
    void setMarginSizeIndex(int index);
    int pdfEngineIndex() const;
    void setPdfEngineIndex(int index);
    bool enableMetal() const;
    void setEnableMetal(bool on);
    bool enableSpotlight() const;
    void setEnableSpotlight(bool on);
    bool allowUncertifiedExt() const;
    void setAllowUncertifiedExt(bool on);
    bool forceEnglish() const;
    void setForceEnglish(bool on);
    void resetShortcutColors();

protected:
    void loadView() override;

private:
    // The restart dialog of this pane: dismissing it ends the process, marked as no crash.
    void restartDialog();

    QPointer<QCheckBox> m_uncertifiedBox;
    QPointer<QCheckBox> m_metalBox;
    QPointer<QDateTimeEdit> m_reminderTime;
};
