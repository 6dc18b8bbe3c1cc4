// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QlPreferenceHost;
class QWidget;

// The common frame of a preferences pane: a view controller whose controls are bound to
// properties. A property keeps no value of its own: its getter reads the stored setting and
// its setter stores the control's value and triggers the follow-ups. Every time the pane is
// about to be shown it sets its titles and reads every control back from its getter.
// The host is borrowed and outlives the pane. Main thread only.
class QlPreferencePane : public ViewController
{
    Q_OBJECT
public:
    explicit QlPreferencePane(QlPreferenceHost *host, QObject *parent = nullptr);

    virtual QString identifier() const = 0;
    virtual QString toolbarLabel() const = 0;
    virtual QIcon toolbarImage() const = 0;

    // Sets the titles and reads every control back (what showing the pane does).
    void refreshControls();

    // A title from the application's strings: the English text or a key such as "OKButton";
    // a key with no entry shows itself.
    static QString localized(const QString &key);
    // The alert that follows a setting taking effect at the next start; answers the button.
    static const QString kRestartMessage;

protected:
    void viewWillAppear(bool animated) override;
    virtual void setTitles() {}

    QlPreferenceHost *host() const { return m_host; }
    void post(const QString &name, const QVariantMap &info = {});
    int showRestartDialog();

    // Builders that bind a control to a getter and setter. The setter runs on user changes
    // only; refreshControls() sets the controls from the getters without calling setters.
    QCheckBox *addCheck(QGridLayout *grid, const QString &label, const QString &text,
                        std::function<bool()> get, std::function<void(bool)> set);
    QButtonGroup *addRadio(QGridLayout *grid, const QString &label, const QStringList &cells,
                           int columns, std::function<int()> get, std::function<void(int)> set);
    QComboBox *addCombo(QGridLayout *grid, const QString &label, const QStringList &items,
                        std::function<int()> get, std::function<void(int)> set);
    QLabel *addLabel(QGridLayout *grid, const QString &text);
    // A label/button/row added by the pane itself.
    void addRefresh(std::function<void()> refresh) { m_refresh << std::move(refresh); }
    // Lays a pane's controls out in a scrolling grid; returns the grid.
    QGridLayout *makeGrid();

private:
    QlPreferenceHost *m_host;
    QList<std::function<void()>> m_refresh;
    bool m_refreshing = false;
};
