// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The export-to-PDF options panel: five labelled switches (mind map, outline, highlighted
// pages, whole document, side notes), each change stored at once under quillon_exportpdfsetting
// as a dictionary of booleans that the export reads. While the whole document is chosen the
// highlighted-pages switch is off and disabled. The window's shell makes one per window; the
// document pane shows it in a popover with its own "Export" button. Main thread only.

#include <platform/ui/ViewController.h>

#include <QVariantMap>

#include <functional>

class QAbstractButton;
class QLabel;
class QlSwitchControl;

class ExportPDFViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit ExportPDFViewController(QObject *parent = nullptr);

    // The study board's study mode of the panel's window (rows of the mind map and the outline
    // show from 2 on); 0 until the board registers it.
    static std::function<int(const QWidget *)> &studyModeLookup();
    // The stored setting with the defaults applied; strictly booleans: any other stored value
    // (or a stored value that is not a dictionary) counts as absent.
    static QVariantMap storedSetting();
    static QVariantMap defaultSetting();

    bool focusOnly() const { return m_focusOnly; }
    void setFocusOnly(bool on) { m_focusOnly = on; }
    QAbstractButton *exportBtn() const { return m_exportBtn; }
    void setExportBtn(QAbstractButton *button) { m_exportBtn = button; }

    QLabel *exportAllbookLabel() const { return m_allbookLabel; }
    QLabel *exportMindMapLabel() const { return m_mindMapLabel; }
    QLabel *exportOutlineLabel() const { return m_outlineLabel; }
    QLabel *exportHipagesLabel() const { return m_hipagesLabel; }
    QLabel *exportMarginLabel() const { return m_marginLabel; }
    QlSwitchControl *exportAllbookSwitch() const { return m_allbookSwitch; }
    QlSwitchControl *exportMindMapSwitch() const { return m_mindMapSwitch; }
    QlSwitchControl *exportOutlineSwitch() const { return m_outlineSwitch; }
    QlSwitchControl *exportHipagesSwitch() const { return m_hipagesSwitch; }
    QlSwitchControl *exportMarginSwitch() const { return m_marginSwitch; }

    // The value-changed action of every switch.
    void optionSwitch(QObject *sender);
    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    void lockHighlightedPages();
    void store();

    bool m_focusOnly = false;
    QAbstractButton *m_exportBtn = nullptr;
    QLabel *m_allbookLabel = nullptr;
    QLabel *m_mindMapLabel = nullptr;
    QLabel *m_outlineLabel = nullptr;
    QLabel *m_hipagesLabel = nullptr;
    QLabel *m_marginLabel = nullptr;
    QlSwitchControl *m_allbookSwitch = nullptr;
    QlSwitchControl *m_mindMapSwitch = nullptr;
    QlSwitchControl *m_outlineSwitch = nullptr;
    QlSwitchControl *m_hipagesSwitch = nullptr;
    QlSwitchControl *m_marginSwitch = nullptr;
};
