// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GeneralPreferenceController.h"

#include "QlPreferenceHost.h"

#include <app/QlTheme.h>

#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimeZone>

#include <cmath>

namespace {

// Builds the General pane and carries its values between the controls and the settings. loadView
// binds controls to getter and setter pairs; many of them work with a list index, which the tables
// here turn into a stored name, code or width, so the order of a table has to match the labels in
// loadView. Theme, fonts and speech language go through the host, while other settings are keys in
// the host's defaults. Several setters store first and then post a notification, so that whoever
// reacts reads the new value. A few finish in restartDialog, which ends the program.
const QDateTime &referenceDate()
{
    // The zero point for the stored reminder time, which is kept as seconds from here. It is the
    // same reference date that Apple's Foundation uses for its date values. Being UTC, it does not
    // move with the computer's time zone.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// Narrow, Medium and Wide, in the order of the radio buttons. marginSizeIndex finds a stored width
// by equality, so after a change to one of these numbers a width stored earlier no longer matches
// a button.
const double kMarginWidths[3] = {160, 300, 450};

} // namespace

GeneralPreferenceController::GeneralPreferenceController(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("General"));
}

QIcon GeneralPreferenceController::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

const QStringList &GeneralPreferenceController::themeNames()
{
    // These are the names handed to the host, not the labels on screen: position 0 is stored as
    // "Default" and shown as "White". A new theme needs its label at the same position in
    // loadView.
    static const QStringList names = {QStringLiteral("Default"), QStringLiteral("Sepia"),
                                      QStringLiteral("Gray"), QStringLiteral("Green")};
    return names;
}

// The stored names stay those every reader of the setting (and other devices) knows; each
// list holds one name per face the system draws them with, so no two choices look the same.
const QStringList &GeneralPreferenceController::noteFontNames()
{
    static const QStringList names = {QStringLiteral("Helvetica"), QStringLiteral("Georgia"),
                                      QStringLiteral("Menlo-Regular")};
    return names;
}

const QStringList &GeneralPreferenceController::highlightFontNames()
{
    static const QStringList names = {QStringLiteral("AvenirNext-Regular"), QStringLiteral("Georgia"),
                                      QStringLiteral("Menlo-Regular")};
    return names;
}

QStringList GeneralPreferenceController::fontChoiceTitles(const QStringList &names)
{
    // One title for each name, in the same order, so that the position picked in the combo box is
    // also the position in the name list.
    QStringList titles;
    for (const QString &name : names)
        titles << QlTheme::installedFamily(name);
    return titles;
}

int GeneralPreferenceController::fontChoiceIndex(const QStringList &names, const QString &stored)
{
    // A name stored from a longer list (or another device) shows as the face it is drawn with.
    const qsizetype exact = names.indexOf(stored);
    // An exact match goes first and needs no font lookup: "Georgia" in the note font list gives 1.
    // Only a name that is not in the list is compared by installed family.
    if (exact >= 0)
        return int(exact);
    const QString family = QlTheme::installedFamily(stored);
    for (qsizetype i = 0; i < names.size(); ++i)
        if (QlTheme::installedFamily(names.at(i)) == family)
            return int(i);
    // Neither the name nor its family is in the list: the first choice is shown. The stored name
    // itself is not changed by this.
    return 0;
}

const QStringList &GeneralPreferenceController::speechLanguageCodes()
{
    // The empty code at position 0 is the "Auto" button. The other codes stand in the order of the
    // buttons in loadView, so position 2, "zh-CN", belongs to "CHN" and position 10, "ko-KR", to
    // "KOR".
    static const QStringList codes = {
        QString(),          QStringLiteral("en-US"), QStringLiteral("zh-CN"),
        QStringLiteral("pt-BR"), QStringLiteral("fr-FR"), QStringLiteral("de-DE"),
        QStringLiteral("it-IT"), QStringLiteral("es-ES"), QStringLiteral("ru-RU"),
        QStringLiteral("ja-JP"), QStringLiteral("ko-KR")};
    return codes;
}

// --- Theme and fonts ---

int GeneralPreferenceController::displayTheme() const
{
    // A theme name that is not in the list makes indexOf return -1, which qMax turns into 0, the
    // first theme.
    return qMax(0, int(themeNames().indexOf(host()->currentTheme())));
}

void GeneralPreferenceController::setDisplayTheme(int index)
{
    // The name is set before the host refreshes, so the refresh already sees the new theme. An
    // index outside the list does neither.
    if (index >= 0 && index < themeNames().size()) {
        host()->rawSetCurrentTheme(themeNames().at(index));
        host()->refreshAfterStyleChanged();
    }
    // These two stand outside the range check and are posted even when the index was refused.
    post(QStringLiteral("RefreshTheme"));
    post(QStringLiteral("RefreshHomeWebView"));
}

int GeneralPreferenceController::noteFont() const
{
    // Goes through fontChoiceIndex rather than a plain indexOf, because the host may hold a name
    // that this list does not offer.
    return fontChoiceIndex(noteFontNames(), host()->noteFont());
}

void GeneralPreferenceController::setNoteFont(int index)
{
    // Stores the name from the list, not the installed family shown in the combo box. With an
    // index out of range the font stays as it is, but the views are still told to refresh.
    if (index >= 0 && index < noteFontNames().size())
        host()->rawSetNoteFont(noteFontNames().at(index));
    post(QStringLiteral("RefreshHomeWebView"));
    post(QStringLiteral("RefreshTheme"));
}

int GeneralPreferenceController::highlightFont() const
{
    return fontChoiceIndex(highlightFontNames(), host()->highlightFont());
}

void GeneralPreferenceController::setHighlightFont(int index)
{
    if (index >= 0 && index < highlightFontNames().size())
        host()->rawSetHighlightFont(highlightFontNames().at(index));
    post(QStringLiteral("RefreshHomeWebView"));
    post(QStringLiteral("RefreshTheme"));
}

int GeneralPreferenceController::baseFontIndex() const
{
    // Undoes setBaseFontIndex: a size of 14 gives 14 + 1 - 12 = 3, and 3 + 11 is 14 again. floor
    // puts a fractional size such as 14.5 on the whole size below it, also 3.
    return int(std::floor(host()->baseFontSize() + 1 - 12));
}

void GeneralPreferenceController::setBaseFontIndex(int index)
{
    // The index is not checked against the length of the list here, so callers have to pass a
    // position that the combo box offers.
    host()->setBaseFontSize(index + 11);
    post(QStringLiteral("RefreshHomeWebView"));
    post(QStringLiteral("RefreshTheme"));
}

bool GeneralPreferenceController::titleUppercase() const
{
    return host()->uppercaseTitle();
}

void GeneralPreferenceController::setTitleUppercase(bool on)
{
    host()->rawSetUppercaseTitle(on);
    post(QStringLiteral("RefreshTheme"));
}

// --- Speech and reminders ---

int GeneralPreferenceController::speechLanIndex() const
{
    const QString code = host()->speechLanguageCode();
    if (code.isEmpty())
        return 0;
    // A code without a button, set elsewhere for instance, falls back to 0 and so shows as "Auto".
    return qMax(0, int(speechLanguageCodes().indexOf(code)));
}

void GeneralPreferenceController::setSpeechLanIndex(int index)
{
    // Position 0 passes on the empty code, which speechLanIndex reads back as "Auto".
    if (index >= 0 && index < speechLanguageCodes().size())
        host()->setSpeechLanguageCode(speechLanguageCodes().at(index));
}

int GeneralPreferenceController::speechSpeedIndex() const
{
    // The stored number is the radio position itself, with no table in between. Reordering the
    // speed labels would change what an already stored number means.
    return int(host()->defaults()->integerForKey(QStringLiteral("quillon_speechspeedindex")));
}

void GeneralPreferenceController::setSpeechSpeedIndex(int index)
{
    host()->defaults()->setIntegerForKey(index, QStringLiteral("quillon_speechspeedindex"));
    host()->defaults()->synchronize();
}

bool GeneralPreferenceController::reviewNotify() const
{
    // The key holds a "disable" number: 0 means reminders are on, and anything else means they are
    // off.
    return host()->defaults()->integerForKey(QStringLiteral("quillon_disable_notifications")) == 0;
}

void GeneralPreferenceController::setReviewNotify(bool on)
{
    host()->defaults()->setIntegerForKey(on ? 0 : 1, QStringLiteral("quillon_disable_notifications"));
    // The reminder time means nothing without reminders; it keeps its value for when they
    // come back on.
    if (m_reminderTime)
        m_reminderTime->setEnabled(on);
    // Posted for both directions, as switching reminders off has to reach the listeners as well.
    post(QStringLiteral("UpdateRepetitionNotifications"));
}

QDateTime GeneralPreferenceController::reviewNotifyDate() const
{
    // Read as an object and not as a double, so that a missing time can be told apart from a
    // stored 0, which is a real moment: midnight UTC on the reference date.
    const QVariant stored =
        host()->defaults()->objectForKey(QStringLiteral("quillon_reviewnotification_timebase"));
    // Seconds become whole milliseconds, rounded to the nearest: 86400.5 gives 86400500, half a
    // second past midnight UTC one day after the reference date. The result is turned into local
    // time for the editor.
    if (stored.isValid())
        return referenceDate().addMSecs(qint64(std::llround(stored.toDouble() * 1000)))
            .toLocalTime();
    // With nothing stored, the reminder is eight in the morning, local time, on the host's current
    // day. The default is only returned, not written.
    return QDateTime(host()->now().toLocalTime().date(), QTime(8, 0, 0));
}

void GeneralPreferenceController::setReviewNotifyDate(const QDateTime &moment)
{
    // msecsTo compares moments, so a local time can be measured against the UTC reference without
    // converting it first. Dividing by 1000.0 keeps the milliseconds as a fraction, which
    // reviewNotifyDate turns back.
    const double seconds = referenceDate().msecsTo(moment) / 1000.0;
    host()->defaults()->setDoubleForKey(seconds,
                                        QStringLiteral("quillon_reviewnotification_timebase"));
    host()->defaults()->synchronize();
    post(QStringLiteral("UpdateRepetitionNotifications"));
}

// --- Flashcards, selections, drags ---

bool GeneralPreferenceController::allNoteAsQuestion() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_allnoteasquestion"));
}

void GeneralPreferenceController::setAllNoteAsQuestion(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_allnoteasquestion"));
}

bool GeneralPreferenceController::enableAutoExtend() const
{
    // Stored as a "disable" number, like the reminders: the box is ticked while the number is 0,
    // and ticking it writes 0.
    return host()->defaults()->integerForKey(QStringLiteral("quillon_disableautoextend")) == 0;
}

void GeneralPreferenceController::setEnableAutoExtend(bool on)
{
    host()->defaults()->setIntegerForKey(on ? 0 : 1, QStringLiteral("quillon_disableautoextend"));
}

bool GeneralPreferenceController::lockShortcutColors() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_colorqueue_lock"));
}

void GeneralPreferenceController::setLockShortcutColors(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_colorqueue_lock"));
    host()->defaults()->synchronize();
}

int GeneralPreferenceController::dragToMapIndex() const
{
    // False is position 0, "Add as child", and true is position 1, "Merge into".
    return host()->defaults()->boolForKey(QStringLiteral("quillon_alwaysmergedrag")) ? 1 : 0;
}

void GeneralPreferenceController::setDragToMapIndex(int index)
{
    // Without this check, an index such as -1 would be stored as false, that is as "Add as child".
    if (index != 0 && index != 1)
        return;
    host()->defaults()->setBoolForKey(index == 1, QStringLiteral("quillon_alwaysmergedrag"));
    host()->defaults()->synchronize();
}

bool GeneralPreferenceController::attachSourceUrl() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_dragsourceurl"));
}

void GeneralPreferenceController::setAttachSourceUrl(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_dragsourceurl"));
    host()->defaults()->synchronize();
}

bool GeneralPreferenceController::popupMenuOnNewHighlight() const
{
    // The key means "no menu", so it is negated here and again in the setter.
    return !host()->defaults()->boolForKey(QStringLiteral("quillon_nomenuonnewhighlight"));
}

void GeneralPreferenceController::setPopupMenuOnNewHighlight(bool on)
{
    host()->defaults()->setBoolForKey(!on, QStringLiteral("quillon_nomenuonnewhighlight"));
    host()->defaults()->synchronize();
}

// --- Margin column and document views ---

bool GeneralPreferenceController::linksOnMargin() const
{
    // A "hide" flag behind a "show" check box: ticking the box writes false.
    return !host()->defaults()->boolForKey(QStringLiteral("quillon_hidelinks"));
}

void GeneralPreferenceController::setLinksOnMargin(bool on)
{
    host()->defaults()->setBoolForKey(!on, QStringLiteral("quillon_hidelinks"));
    host()->refreshNotelineAsync(0.2);
}

bool GeneralPreferenceController::numbersOnPage() const
{
    return !host()->defaults()->boolForKey(QStringLiteral("quillon_hidenumberonbook"));
}

void GeneralPreferenceController::setNumbersOnPage(bool on)
{
    host()->defaults()->setBoolForKey(!on, QStringLiteral("quillon_hidenumberonbook"));
    post(QStringLiteral("ReloadDigestNotes"));
}

bool GeneralPreferenceController::embeddingNotes() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_epubembedded"));
}

void GeneralPreferenceController::setEmbeddingNotes(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_epubembedded"));
    // The topic of the open document goes along when there is one. Without it the notification
    // carries an empty map, not an empty "topicid", so a listener can test whether the entry is
    // there.
    const QString topic = host()->currentDocumentTopicId();
    QVariantMap info;
    if (!topic.isEmpty())
        info.insert(QStringLiteral("topicid"), topic);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), view(), info);
}

int GeneralPreferenceController::marginSizeIndex() const
{
    const QVariant stored = host()->defaults()->objectForKey(QStringLiteral("quillon_notelinewidth"));
    // A width that was never stored counts as 300, which is position 1, "Medium". Asking for the
    // object first keeps a missing value from being read as a number.
    const double width = stored.isValid() ? stored.toDouble() : 300;
    for (int i = 0; i < 3; ++i)
        if (width == kMarginWidths[i])
            return i;
    // The stored width is none of the three, so no position fits. setMarginSizeIndex refuses -1,
    // and passing this result back therefore does not overwrite the width.
    return -1;
}

void GeneralPreferenceController::setMarginSizeIndex(int index)
{
    if (index >= 0 && index < 3) {
        host()->defaults()->setDoubleForKey(kMarginWidths[index],
                                            QStringLiteral("quillon_notelinewidth"));
        host()->defaults()->synchronize();
    }
    // Sent even when the index was refused; only the writing above depends on the range.
    post(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("refreshmargin"), 1.0}});
}

int GeneralPreferenceController::pdfEngineIndex() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_usecvpdfengine")) ? 1 : 0;
}

void GeneralPreferenceController::setPdfEngineIndex(int index)
{
    // An index other than 0 or 1 leaves the engine as it is, but the notification below is still
    // posted.
    if (index == 0 || index == 1)
        host()->defaults()->setBoolForKey(index == 1, QStringLiteral("quillon_usecvpdfengine"));
    post(QStringLiteral("GoRoot"));
}

// --- Settings read at the next start ---

void GeneralPreferenceController::restartDialog()
{
    // The order matters. The dialog comes first, while the program still runs; then the running
    // flag is cleared and flushed, because nothing can be written after exitProcess. The setters
    // that end here have to store their own value before the call.
    showRestartDialog();
    host()->defaults()->setBoolForKey(false, QStringLiteral("quillon_apprunning"));
    host()->defaults()->synchronize();
    host()->exitProcess();
}

bool GeneralPreferenceController::enableMetal() const
{
    return host()->metalSupported();
}

void GeneralPreferenceController::setEnableMetal(bool on)
{
    // Set before restartDialog, which does not come back to this setter once the process has
    // ended.
    host()->setMetalSupported(on);
    restartDialog();
}

bool GeneralPreferenceController::enableSpotlight() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_enablespotlight"));
}

void GeneralPreferenceController::setEnableSpotlight(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_enablespotlight"));
    host()->defaults()->synchronize();
    // The two directions differ: switching on drops the stored date entry and posts a notification
    // while the program keeps running, whereas switching off ends it through restartDialog.
    if (on) {
        host()->defaults()->removeObjectForKey(QStringLiteral("quillon_notespotlight_date6"));
        post(QStringLiteral("RefreshBookTagSpotLight"));
    } else {
        restartDialog();
    }
}

bool GeneralPreferenceController::allowUncertifiedExt() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_allowuncertifiedext"));
}

void GeneralPreferenceController::setAllowUncertifiedExt(bool on)
{
    // Switching off needs no confirmation; only switching on asks the question below.
    if (!on) {
        host()->defaults()->setBoolForKey(false, QStringLiteral("quillon_allowuncertifiedext"));
        return;
    }
    const int answer = host()->runAlert(
        {QString(),
         QStringLiteral("Loading uncertified extensions may cause abnormal functions or data "
                        "loss. Are you sure to allow it?"),
         QString(),
         {localized(QStringLiteral("YesButton")), localized(QStringLiteral("NoButton"))}});
    // The answer is the position in the button list, so 0 is the "Yes" button. Any other answer
    // leaves the stored flag alone.
    if (answer == 0) {
        host()->defaults()->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
        host()->defaults()->synchronize();
    } else if (m_uncertifiedBox) {
        // The box is already ticked when the question is declined and has to be unticked. With its
        // signals blocked, that change does not call this setter a second time.
        const QSignalBlocker block(m_uncertifiedBox);
        m_uncertifiedBox->setChecked(false);
    }
}

bool GeneralPreferenceController::forceEnglish() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_forceenglish"));
}

void GeneralPreferenceController::setForceEnglish(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_forceenglish"));
    host()->defaults()->synchronize();
    // The event is sent before restartDialog ends the process, and only when the option is
    // switched on.
    if (on)
        host()->analyticsEvent(QStringLiteral("ForceEnglish"));
    restartDialog();
}

void GeneralPreferenceController::resetShortcutColors()
{
    // The queue goes back to the colour indexes 0, 1, 2, 3. It is stored in archived form, not as
    // a plain list, so a reader of this key has to decode it.
    host()->defaults()->setObjectForKey(Archive::encode(QVariantList{0, 1, 2, 3}),
                                        QStringLiteral("quillon_colorqueue0"));
    // Comes after the new queue is stored, so that anything the menu reads from that key is
    // already the reset order.
    host()->resetMenuForBookSelect();
    host()->defaults()->synchronize();
    host()->runAlert({QString(), QStringLiteral("Excerpt shortcut color has been reset"), QString(),
                      {localized(QStringLiteral("OKButton"))}});
}

// --- Controls ---

void GeneralPreferenceController::loadView()
{
    QGridLayout *g = makeGrid();
    // The lambdas below keep this bare pointer, so the pane has to outlive the controls and the
    // refresh steps that use them.
    auto self = this;
    addRadio(g, localized("UI Theme"),
             {localized("White"), localized("Sepia"), localized("Gray"), localized("Green")}, 4,
             [self] { return self->displayTheme(); }, [self](int i) { self->setDisplayTheme(i); });
    // The titles come from the same list that noteFont and setNoteFont index, which keeps the
    // shown faces and the stored names in step.
    addCombo(g, localized("Comment Font"), fontChoiceTitles(noteFontNames()),
             [self] { return self->noteFont(); },
             [self](int i) { self->setNoteFont(i); });
    addCombo(g, localized("Excerpt Font"), fontChoiceTitles(highlightFontNames()),
             [self] { return self->highlightFont(); },
             [self](int i) { self->setHighlightFont(i); });
    QStringList sizes;
    for (int i = 12; i <= 23; ++i)
        sizes << QString::number(i);
    addCombo(g, localized("Base Font Size"), sizes, [self] { return self->baseFontIndex(); },
             [self](int i) { self->setBaseFontIndex(i); });
    addCheck(g, QString(), localized("Upper-case note titles"),
             [self] { return self->titleUppercase(); },
             [self](bool on) { self->setTitleUppercase(on); });
    // The labels run parallel to speechLanguageCodes, with eleven entries in both. Add, remove or
    // move a language in the two places together.
    addRadio(g, localized("Speech Language"),
             {QStringLiteral("Auto"), QStringLiteral("ENG"), QStringLiteral("CHN"),
              QStringLiteral("POR"), QStringLiteral("FRE"), QStringLiteral("GER"),
              QStringLiteral("ITA"), QStringLiteral("SPA"), QStringLiteral("RUS"),
              QStringLiteral("JAP"), QStringLiteral("KOR")},
             6, [self] { return self->speechLanIndex(); },
             [self](int i) { self->setSpeechLanIndex(i); });
    addRadio(g, localized("Speech Speed"),
             {localized("Default"), localized("Slow"), localized("Fast"), localized("Very fast")},
             4, [self] { return self->speechSpeedIndex(); },
             [self](int i) { self->setSpeechSpeedIndex(i); });
    addCheck(g, localized("Review Notifications"), localized("Notifications"),
             [self] { return self->reviewNotify(); },
             [self](bool on) { self->setReviewNotify(on); });
    {
        auto *time = new QDateTimeEdit;
        // Only hours and minutes can be edited. The date set by the refresh step stays in the
        // control and is stored again with the new time.
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        time->setAccessibleName(tr("Reminder time"));
        g->addWidget(time, g->rowCount(), 1, Qt::AlignLeft);
        // Kept as a member so that setReviewNotify can enable or disable the editor at once,
        // without waiting for a refresh.
        m_reminderTime = time;
        // editingFinished comes on Return or when the focus leaves, so a half-typed time is not
        // stored and the notification is not posted for each digit.
        connect(time, &QDateTimeEdit::editingFinished, time,
                [self, time] { self->setReviewNotifyDate(time->dateTime()); });
        // Brings both the time and the enabled state in line with the settings, so the editor is
        // greyed from the start when reminders are off.
        addRefresh([self, time] {
            const QSignalBlocker block(time);
            time->setDateTime(self->reviewNotifyDate());
            time->setEnabled(self->reviewNotify());
        });
    }
    addCheck(g, localized("Flashcards"), localized("The entire note as the front of the flashcard"),
             [self] { return self->allNoteAsQuestion(); },
             [self](bool on) { self->setAllNoteAsQuestion(on); });
    addCheck(g, localized("Highlight"), localized("Auto expand the rect selection horizontally"),
             [self] { return self->enableAutoExtend(); },
             [self](bool on) { self->setEnableAutoExtend(on); });
    addCheck(g, QString(), localized("Open the note menu after a new excerpt"),
             [self] { return self->popupMenuOnNewHighlight(); },
             [self](bool on) { self->setPopupMenuOnNewHighlight(on); });
    addCheck(g, localized("Highlightcolor shortcuts"), localized("Lock color queue"),
             [self] { return self->lockShortcutColors(); },
             [self](bool on) { self->setLockShortcutColors(on); });
    {
        auto *reset = new QPushButton(localized("Reset highlightcolor shortcuts"));
        g->addWidget(reset, g->rowCount(), 1, Qt::AlignLeft);
        // The button is also the context object, so the connection ends when the button is
        // destroyed.
        connect(reset, &QPushButton::clicked, reset, [self] { self->resetShortcutColors(); });
    }
    addRadio(g, localized("Drag selection to MindMap"),
             {localized("Add as child"), localized("Merge into")}, 2,
             [self] { return self->dragToMapIndex(); },
             [self](int i) { self->setDragToMapIndex(i); });
    addCheck(g, QString(), localized("Attach source URL on dragging"),
             [self] { return self->attachSourceUrl(); },
             [self](bool on) { self->setAttachSourceUrl(on); });
    addCheck(g, localized("Document Margin"), localized("Show links in the margin"),
             [self] { return self->linksOnMargin(); },
             [self](bool on) { self->setLinksOnMargin(on); });
    addCheck(g, QString(), localized("Show note numbers on pages"),
             [self] { return self->numbersOnPage(); },
             [self](bool on) { self->setNumbersOnPage(on); });
    addCheck(g, QString(), localized("Embed notes in EPUB pages"),
             [self] { return self->embeddingNotes(); },
             [self](bool on) { self->setEmbeddingNotes(on); });
    // The labels follow kMarginWidths: position 0 is 160, 1 is 300 and 2 is 450.
    addRadio(g, localized("Margin Width"), {localized("Narrow"), localized("Medium"), localized("Wide")},
             3, [self] { return self->marginSizeIndex(); },
             [self](int i) { self->setMarginSizeIndex(i); });
    addRadio(g, localized("PDF Render Engine"), {localized("System"), localized("Built-in")}, 2,
             [self] { return self->pdfEngineIndex(); },
             [self](int i) { self->setPdfEngineIndex(i); });
    m_metalBox = addCheck(g, localized("Handwriting Engine"), localized("Enable Metal"),
                          [self] { return self->enableMetal(); },
                          [self](bool on) { self->setEnableMetal(on); });
    addCheck(g, localized("Search Index"), localized("Index notes for desktop search"),
             [self] { return self->enableSpotlight(); },
             [self](bool on) { self->setEnableSpotlight(on); });
    // The box is kept in a member because setAllowUncertifiedExt has to untick it when the user
    // answers no.
    m_uncertifiedBox = addCheck(g, localized("Extension"), localized("Allow uncertified extensions"),
                                [self] { return self->allowUncertifiedExt(); },
                                [self](bool on) { self->setAllowUncertifiedExt(on); });
    addCheck(g, localized("Language"), localized("Force language to English"),
             [self] { return self->forceEnglish(); },
             [self](bool on) { self->setForceEnglish(on); });
    g->setRowStretch(g->rowCount(), 1);
    // The refresh step holds its own QPointer to the box and tests it, so it does nothing if the
    // box has been destroyed.
    QPointer<QCheckBox> metal = m_metalBox;
    // The box is greyed when the host counts no Metal device. Its tick still comes from
    // enableMetal, so it can be ticked and greyed at the same time.
    addRefresh([self, metal] {
        if (metal)
            metal->setEnabled(self->host()->metalDeviceCount() > 0);
    });
}
