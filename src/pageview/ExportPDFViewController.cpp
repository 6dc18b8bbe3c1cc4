// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportPDFViewController.h"
#include <platform/foundation/ProviderSlot.h>

#include <app/ui/QlSwitchControl.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/QlWidgetHost.h>

#include <QAbstractButton>
#include <QLabel>

namespace {

// Builds the panel of export switches and keeps it in step with one dictionary in the user
// defaults. Loading creates the rows, then fills the switches from the stored setting; a click
// goes through optionSwitch, which settles the highlighted-pages switch and then writes all five
// values back. The whole-document choice overrules highlighted pages, so the switch shown and the
// value stored for highlighted pages can differ. Showing the panel refreshes label colours and
// hides the mind map and outline rows in lower study modes.
const QString kSetting = QStringLiteral("quillon_exportpdfsetting");
const QString kAllbook = QStringLiteral("ExportAllbook");
const QString kMindMap = QStringLiteral("ExportMindMap");
const QString kOutline = QStringLiteral("ExportOutline");
const QString kHipages = QStringLiteral("ExportHighlightedPages");
const QString kMargin = QStringLiteral("ExportMargin");

// Works on a copy of the label's palette, so its other roles stay as they are. Setting the role
// without a colour group covers the active, inactive and disabled states alike.
void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

} // namespace

ExportPDFViewController::ExportPDFViewController(QObject *parent)
    : ViewController(parent)
{
}

// Returns a reference so that the owner of the study mode can assign its function through it. The
// local static is created on first call, so it is ready even for a caller that runs during static
// initialisation.
std::function<int(const QWidget *)> &ExportPDFViewController::studyModeLookup()
{
    static std::function<int(const QWidget *)> lookup;
    return lookup;
}

PROVIDER_SLOT("ExportPDFViewController::studyModeLookup", [] { return !ExportPDFViewController::studyModeLookup(); });

// Leaves out the side-notes key on purpose of the caller: viewDidLoad takes its absence as the
// sign to add it, switched on, and to save the result.
QVariantMap ExportPDFViewController::defaultSetting()
{
    return {{kAllbook, false}, {kMindMap, true}, {kOutline, true}, {kHipages, true}};
}

// The defaults replace the setting only as a whole, when the stored value is not a dictionary;
// they are not merged into one that is. A stored {ExportOutline: true, ExportMindMap: 1} comes
// back as outline true and mind map false, with the other three keys absent.
QVariantMap ExportPDFViewController::storedSetting()
{
    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kSetting);
    if (stored.typeId() != QMetaType::QVariantMap)
        return defaultSetting();
    QVariantMap out;
    const QVariantMap map = stored.toMap();
    // A key missing inside a stored dictionary reads as NO; a value that is not a boolean too.
    for (const QString &key : {kAllbook, kMindMap, kOutline, kHipages, kMargin}) {
        const QVariant v = map.value(key);
        // Absent keys stay absent instead of becoming false, because viewDidLoad must tell a
        // missing side-notes choice from one switched off.
        if (map.contains(key))
            out.insert(key, v.typeId() == QMetaType::Bool && v.toBool());
    }
    return out;
}

void ExportPDFViewController::loadView()
{
    auto *root = new QWidget;
    root->setAccessibleName(tr("Export to PDF options"));
    root->resize(300, 320);
    setView(root);
    // Points at the member fields, so the loop below can create each pair of widgets and store
    // them in their members.
    struct Row
    {
        QLabel **label;
        QlSwitchControl **sw;
        int y;
        QString name;
    };
    const Row rows[] = {{&m_mindMapLabel, &m_mindMapSwitch, 17, tr("Export the mind map")},
                        {&m_outlineLabel, &m_outlineSwitch, 77, tr("Export the outline")},
                        {&m_hipagesLabel, &m_hipagesSwitch, 137, tr("Export the highlighted pages")},
                        {&m_allbookLabel, &m_allbookSwitch, 197, tr("Export the whole document")},
                        {&m_marginLabel, &m_marginSwitch, 257, tr("Export with the side notes")}};
    for (const Row &r : rows) {
        auto *label = new QLabel(root);
        label->setGeometry(20, r.y, 180, 41);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(17);
        label->setFont(font);
        auto *sw = new QlSwitchControl(root);
        sw->setGeometry(224, r.y + 7, 62, 31);
        sw->setAccessibleName(r.name);
        // clicked is emitted for a user's click but not for setChecked, so filling the switches in
        // viewDidLoad or clearing one in lockHighlightedPages does not write the setting.
        connect(sw, &QAbstractButton::clicked, this, [this, sw] { optionSwitch(sw); });
        *r.label = label;
        *r.sw = sw;
    }
}

void ExportPDFViewController::viewDidLoad()
{
    // The button belongs to whoever shows the panel and may not be set, unlike the labels, which
    // loadView has created by now.
    if (m_exportBtn)
        m_exportBtn->setText(tr("Save to current folder"));
    m_allbookLabel->setText(tr("Export the whole document"));
    m_mindMapLabel->setText(tr("Export the mind map"));
    m_outlineLabel->setText(tr("Export the outline"));
    m_hipagesLabel->setText(tr("Export the highlighted pages"));
    m_marginLabel->setText(tr("Export with the side notes"));
    QVariantMap setting = storedSetting();
    // A setting from before the side-notes choice gets it, on, and is written back at once.
    if (!setting.contains(kMargin)) {
        setting.insert(kMargin, true);
        UserDefaults::standardUserDefaults()->setObjectForKey(setting, kSetting);
    }
    m_mindMapSwitch->setChecked(setting.value(kMindMap).toBool());
    m_outlineSwitch->setChecked(setting.value(kOutline).toBool());
    m_allbookSwitch->setChecked(setting.value(kAllbook).toBool());
    m_hipagesSwitch->setChecked(setting.value(kHipages).toBool());
    m_marginSwitch->setChecked(setting.value(kMargin).toBool());
    // Has to follow the setChecked calls: the stored highlighted-pages value is true while the
    // whole document is chosen, and would switch the locked control on again.
    if (m_allbookSwitch->isChecked())
        lockHighlightedPages();
}

void ExportPDFViewController::viewWillAppear(bool)
{
    view(); // loads the panel when shown before first use
    const QColor text = QlWidgetHost::shared()->defaultTextColor();
    for (QLabel *l : {m_allbookLabel, m_mindMapLabel, m_outlineLabel, m_hipagesLabel, m_marginLabel})
        setLabelColour(l, text);
    // The loop above has just given every label the normal text colour, so a locked row must be
    // greyed again.
    if (!m_hipagesSwitch->isEnabled())
        setLabelColour(m_hipagesLabel, Qt::lightGray);
    const auto &mode = studyModeLookup();
    // Without a registered lookup the mode counts as 0, which hides the mind map and outline rows.
    // Their switches keep their values and are still stored.
    const bool hide = (mode ? mode(view()) : 0) < 2;
    for (QWidget *w : {static_cast<QWidget *>(m_mindMapLabel), static_cast<QWidget *>(m_mindMapSwitch),
                       static_cast<QWidget *>(m_outlineLabel), static_cast<QWidget *>(m_outlineSwitch)})
        w->setHidden(hide);
}

// Keeps the switches 20 units from the right edge whatever the panel's width: at width 300 a
// switch 62 wide starts at 300 - 62 - 20 = 218. The 7 matches the vertical offset used in
// loadView.
void ExportPDFViewController::viewWillLayoutSubviews()
{
    const int w = view()->width();
    const QList<QPair<QlSwitchControl *, QLabel *>> rows{{m_mindMapSwitch, m_mindMapLabel},
                                                         {m_outlineSwitch, m_outlineLabel},
                                                         {m_hipagesSwitch, m_hipagesLabel},
                                                         {m_allbookSwitch, m_allbookLabel},
                                                         {m_marginSwitch, m_marginLabel}};
    for (const auto &[sw, label] : rows)
        if (sw && label)
            sw->move(w - sw->width() - 20, label->y() + 7);
}

// Changes only the controls. Saving is left to optionSwitch, so viewDidLoad can call this without
// a write.
void ExportPDFViewController::lockHighlightedPages()
{
    m_hipagesSwitch->setChecked(false);
    m_hipagesSwitch->setEnabled(false);
    setLabelColour(m_hipagesLabel, Qt::lightGray);
}

void ExportPDFViewController::optionSwitch(QObject *sender)
{
    if (m_allbookSwitch->isChecked()) {
        lockHighlightedPages();
    } else {
        // Only switching the whole document off restores the highlighted-pages choice; for another
        // sender the switch already shows the user's own. The read must come before store() below
        // overwrites the setting. As store() saved true while the whole document was on, the
        // switch normally comes back on.
        if (sender == m_allbookSwitch)
            m_hipagesSwitch->setChecked(storedSetting().value(kHipages).toBool());
        m_hipagesSwitch->setEnabled(true);
        setLabelColour(m_hipagesLabel, Qt::black);
    }
    store();
}

// Replaces the whole dictionary, so all five keys are present afterwards.
void ExportPDFViewController::store()
{
    const bool all = m_allbookSwitch->isChecked();
    UserDefaults::standardUserDefaults()->setObjectForKey(
        QVariantMap{{kAllbook, all},
                    {kMindMap, m_mindMapSwitch->isChecked()},
                    {kOutline, m_outlineSwitch->isChecked()},
                    {kHipages, m_hipagesSwitch->isChecked() || all},
                    {kMargin, m_marginSwitch->isChecked()}},
        kSetting);
}
