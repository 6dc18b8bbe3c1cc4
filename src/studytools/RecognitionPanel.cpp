// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognitionPanel.h"

#include "RecognitionCommands.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <board/BoardPanes.h>
#include <board/QlUIZizidozevuController.h>
#include <ocr/RecognitionLanguages.h>
#include <ocr/RecognitionSettings.h>
#include <ocr/RecognizerContainer.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace recogpanel {

// Looks strings up in the "StudyCommands" translation context. The class's own tr() would search
// under "RecognitionPanel" and miss entries filed there.
QString tr2(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

// Null while there is no application delegate. Callers then skip the write, and refresh() falls
// back to the first engine and unchecked boxes.
UserDefaults *panelDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// The label and the accessible name are both translated from `text`, while the object name stays
// the same in every language, so code can find the box by it.
QCheckBox *check(const char *text, const char *name, QWidget *parent)
{
    auto *box = new QCheckBox(tr2(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(tr2(text));
    return box;
}

} // namespace recogpanel


// Builds the controls first, then connects them, and lets refresh() fill in the stored values
// last. `commands` is kept by reference and used by the handlers, so it must outlive the panel.
RecognitionPanel::RecognitionPanel(StudyCommands &commands, QWidget *parent)
    : QDialog(parent), m_commands(commands)
{
    setObjectName(QStringLiteral("recognitionPanel"));
    setWindowTitle(recogpanel::tr2("OCR Pro"));
    setAccessibleName(recogpanel::tr2("OCR Pro"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    m_engine = new QComboBox(this);
    m_engine->setObjectName(QStringLiteral("engine"));
    m_engine->setAccessibleName(recogpanel::tr2("Recognition engine"));
    // The engine's value travels as item data and is what gets stored. The row order matters too:
    // refresh() selects row 1 for a stored 1 and row 0 for anything else.
    m_engine->addItem(recogpanel::tr2("On this computer"), int(ocr::RecognitionEngine::Local));
    m_engine->addItem(recogpanel::tr2("Cloud service"), int(ocr::RecognitionEngine::Cloud));
    form->addRow(recogpanel::tr2("Recognition engine"), m_engine);
    m_engineNote = new QLabel(this);
    m_engineNote->setObjectName(QStringLiteral("engineNote"));
    m_engineNote->setWordWrap(true);
    form->addRow(QString(), m_engineNote);

    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    m_language->setAccessibleName(recogpanel::tr2("Document language"));
    // The row number is the menu index handed to toggleLanguage(), and refresh() selects the row
    // from RecognitionLanguages::menuIndexForCode(). Reordering or inserting a name here without
    // changing that mapping would show and store the wrong language.
    static const char *kNames[] = {"Chinese and English", "English", "Portuguese", "French", "German",
                                   "Italian", "Spanish", "Japanese", "Korean"};
    for (const char *name : kNames)
        m_language->addItem(recogpanel::tr2(name));
    form->addRow(recogpanel::tr2("Document language"), m_language);

    m_force = recogpanel::check("Always recognise this document's excerpts", "force", this);
    m_auto = recogpanel::check("Recognise new excerpts of this notebook", "auto", this);
    m_strict = recogpanel::check("Recognise unusable text only when forced", "strict", this);
    m_longPress = recogpanel::check("Recognise pages on long press, not on page turn", "longPress", this);
    for (QCheckBox *box : {m_force, m_auto, m_strict, m_longPress})
        layout->addWidget(box);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(recogpanel::tr2("Close"));
    // Close has the reject role, so it arrives as rejected(). There is nothing to roll back, since
    // each control has already stored its value.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected only after the items were added: adding the first item to an empty combo box
    // changes its index, which would otherwise store an engine while the panel is being built.
    connect(m_engine, &QComboBox::currentIndexChanged, this, [this](int) {
        if (m_refreshing)
            return;
        if (UserDefaults *d = recogpanel::panelDefaults())
            d->setObjectForKey(m_engine->currentData().toInt(), QStringLiteral("quillon_ocrengine"));
        // The new value must be stored before the container is told, and refresh() comes last
        // because the note under the box depends on what the container then reports from
        // usesNetwork().
        RecognizerContainer::sharedInstance().settingsChanged();
        refresh();
    });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing)
            recognitioncmd::toggleLanguage(m_commands, index);
    });
    // The command is not given the box's new state, so the box has to show the stored setting
    // before the user clicks it. The guard keeps refresh() from running the command when it sets
    // the check mark.
    connect(m_force, &QCheckBox::toggled, this, [this] {
        if (!m_refreshing)
            recognitioncmd::toggleForce(m_commands);
    });
    connect(m_auto, &QCheckBox::toggled, this, [this] {
        if (!m_refreshing)
            recognitioncmd::toggleAuto(m_commands);
    });
    // Unlike the two boxes above, this one writes its state directly to the defaults and runs no
    // command.
    connect(m_strict, &QCheckBox::toggled, this, [this](bool on) {
        if (UserDefaults *d = recogpanel::panelDefaults(); d && !m_refreshing)
            d->setObjectForKey(on, QStringLiteral("quillon_disableforceocroninvalidtext"));
    });
    connect(m_longPress, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        if (UserDefaults *d = recogpanel::panelDefaults())
            d->setObjectForKey(on, QStringLiteral("quillon_ocronlongpress"));
        // Posted with this board as the sender, after the value is stored, so an observer that
        // reads the setting in response gets the new one.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ChangeOCRSettings"),
                                                                  &m_commands.board());
    });
    // Filling the controls before resizing lets the size hint take the engine note's text into
    // account.
    refresh();
    resize(420, sizeHint().height());
}

// Setting the controls fires the same signals as a user's click, so m_refreshing stays true
// throughout to stop the handlers from writing back. An early return added here would leave it
// true, and the panel would then ignore the user.
void RecognitionPanel::refresh()
{
    m_refreshing = true;
    QlUIZizidozevuController &b = m_commands.board();
    UserDefaults *d = recogpanel::panelDefaults();
    // Only a stored 1 selects the cloud row; a 2, for example, shows the local engine. The note
    // tests the same number, so box and note agree.
    const int engine = d ? int(d->integerForKey(QStringLiteral("quillon_ocrengine"))) : 0;
    m_engine->setCurrentIndex(engine == 1 ? 1 : 0);
    // Being chosen and being usable are separate: with a stored 1 but no network use reported, the
    // note asks for the address and keys instead of saying that pictures are sent.
    const bool cloudReady = RecognizerContainer::sharedInstance().usesNetwork();
    if (engine != 1)
        m_engineNote->setText(recogpanel::tr2("Pictures are read on this computer; nothing is sent."));
    else if (cloudReady)
        m_engineNote->setText(recogpanel::tr2("Pictures of excerpts are sent to the cloud service chosen in Preferences."));
    else
        m_engineNote->setText(recogpanel::tr2("Enter the cloud service's address and keys in Preferences; until then "
                                  "pictures are read on this computer."));
    BoardDocumentPane *pane = b.documentPane();
    // Without a document pane the md5 is empty, which disables the language and force controls, as
    // both settings belong to one document.
    const QString md5 = pane ? pane->currentBookMd5() : QString();
    m_language->setEnabled(!md5.isEmpty());
    m_force->setEnabled(!md5.isEmpty());
    m_language->setCurrentIndex(
        RecognitionLanguages::menuIndexForCode(b.languageForBookMd5(md5)));
    m_force->setChecked(!md5.isEmpty() && b.isValidForceOCR(md5));
    // Needs a current notebook rather than a document, so it can be enabled while the two controls
    // above are not.
    m_auto->setEnabled(!b.currTopic().isEmpty());
    m_auto->setChecked(b.autoOCRMode());
    m_strict->setChecked(d && d->boolForKey(QStringLiteral("quillon_disableforceocroninvalidtext")));
    m_longPress->setChecked(d && d->boolForKey(QStringLiteral("quillon_ocronlongpress")));
    m_refreshing = false;
}

// Returns at once, because show() does not block as exec() would. The pointer is valid only until
// the dialog closes, so a caller that keeps it should use a QPointer.
RecognitionPanel *RecognitionPanel::present(StudyCommands &commands)
{
    QWidget *view = commands.board().view();
    auto *panel = new RecognitionPanel(commands, view ? view->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Must precede show(): a change of modality does not take effect on a window that is already
    // visible.
    panel->setModal(true);
    panel->show();
    return panel;
}
