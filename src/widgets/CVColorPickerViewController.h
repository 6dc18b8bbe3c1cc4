// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/ui/ViewController.h>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVariant>

class CVColorPickerBaseViewController;
#include "FlatSegmentedControl.h"
#include <QLabel>
class QWidget;

// Reports of a colour picker; didChangeStyle is optional.
class CVColorPickerViewControllerDelegate
{
public:
    virtual ~CVColorPickerViewControllerDelegate() = default;
    virtual void colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *,
                                                         const QColor &) {}
    virtual void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *,
                                                         const QColor &) {}
    virtual void colorPickerViewControllerDidCancel(CVColorPickerBaseViewController *) {}
    virtual void colorPickerViewControllerDidChangeStyle(CVColorPickerBaseViewController *, int) {}
};

// The delegate plumbing of colour pickers: Done reports the selected colour, Cancel reports
// the cancel. The delegate is borrowed.
class CVColorPickerBaseViewController : public ViewController
{
    Q_OBJECT
public:
    explicit CVColorPickerBaseViewController(QObject *parent = nullptr);

    CVColorPickerViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(CVColorPickerViewControllerDelegate *d) { m_delegate = d; }
    QColor selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor &c) { m_selectedColor = c; }
    bool disallowOpacitySelection() const { return m_disallowOpacity; }
    void setDisallowOpacitySelection(bool on) { m_disallowOpacity = on; }
    QString selectedColorText() const { return m_selectedColorText; }
    void setSelectedColorText(const QString &t) { m_selectedColorText = t; }

    virtual void buttonPressDone();
    virtual void buttonPressCancel();

protected:
    void viewDidLoad() override;

    CVColorPickerViewControllerDelegate *m_delegate = nullptr;
    QColor m_selectedColor;
    bool m_disallowOpacity = false;
    QString m_selectedColorText;
};

// A grid of colour swatches (four columns) above a four-way highlight style choice
// ("Default", fill with border, fill, border). Every tap on the grid and every style change
// goes to the delegate at once. Sizes in points.
class CVColorPickerViewController : public CVColorPickerBaseViewController,
                                    public CVColorPickerViewControllerDelegate
{
    Q_OBJECT
public:
    // The default palette: 16 hues then 4 greys (20 and 8 on a 568-point-high screen).
    explicit CVColorPickerViewController(QObject *parent = nullptr);
    CVColorPickerViewController(const QList<QColor> &colors, QObject *parent = nullptr);

    static QList<QColor> defaultPalette(bool tallPhone);

    QList<QColor> colorArray() const { return m_colors; }
    void setColorArray(const QList<QColor> &colors) { m_colors = colors; }
    // What a screen reader says for each swatch, in the order of the colours. A swatch without
    // a name here is named from its colour (describedColor).
    QStringList colorNames() const { return m_colorNames; }
    void setColorNames(const QStringList &names);
    // The name a swatch of this colour goes by: its hue ("Red", "Sky blue", …) made "Light" or
    // "Dark" by its brightness, or a grey from black to white.
    static QString describedColor(const QColor &color);
    // The names of the swatches: given or described, and made distinct by a number where two
    // colours would go by one name.
    QStringList swatchNames() const;
    // The swatch buttons a screen reader and the keyboard reach, one per colour.
    QList<QWidget *> swatchButtons() const;
    int selectedStyle() const { return m_selectedStyle; }
    void setSelectedStyle(int style) { m_selectedStyle = style; }
    QWidget *simpleColorGrid() const { return m_grid; }
    FlatSegmentedControl *segControl() const { return m_segControl; }
    QLabel *selectedColorLabel() const { return m_selectedColorLabel; }
    QLabel *styleLabel() const { return m_styleLabel; }
    QWidget *styleUnderline() const { return m_styleUnderline; }
    QString favoritesTitle() const { return m_favoritesTitle; }
    void setFavoritesTitle(const QString &t) { m_favoritesTitle = t; }
    QVariant userData() const { return m_userData; }
    void setUserData(const QVariant &d) { m_userData = d; }
    QColor savedColor() const { return m_savedColor; }
    void setSavedColor(const QColor &c) { m_savedColor = c; }

    // The swatches' rectangles in grid coordinates, from the last layout.
    QList<QRectF> swatchRects() const { return m_swatchRects; }
    // Swatches showing the selection border (width 3).
    QList<int> borderedSwatches() const { return m_bordered; }

    void updateSelectedColor();
    void updateStyleLabel();
    void layoutGrid();
    // The swatches (and their buttons) over the grid's present size.
    void layoutSwatches();
    // A tap at a point of the grid.
    void colorGridTapped(QPointF point);
    void changeFillStyle();
    void buttonPressCancel() override;

    // As the delegate of a further picker pushed on the same navigation stack.
    void colorPickerViewControllerDidSelectColor(CVColorPickerBaseViewController *picker,
                                                 const QColor &color) override;
    void colorPickerViewControllerDidChangeColor(CVColorPickerBaseViewController *picker,
                                                 const QColor &color) override;
    void colorPickerViewControllerDidCancel(CVColorPickerBaseViewController *picker) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    // The swatch buttons read as pressed for the bordered swatches.
    void updateSwatchChecks();

    QList<QColor> m_colors;
    QStringList m_colorNames;
    int m_selectedStyle = 0;
    QPointer<QWidget> m_grid;
    QPointer<FlatSegmentedControl> m_segControl;
    QPointer<QLabel> m_selectedColorLabel; // from an interface file; none here
    QPointer<QLabel> m_styleLabel;         // from an interface file; none here
    QPointer<QWidget> m_styleUnderline;    // from an interface file; none here
    QString m_favoritesTitle;
    QVariant m_userData;
    QColor m_savedColor;
    QList<QRectF> m_swatchRects;
    QList<QPointer<QWidget>> m_swatchButtons;
    QList<int> m_bordered;
    float m_cellWidth = 0;
    float m_cellHeight = 0;
};

// The process-wide store of favourite colours, kept in "juxFavoriteColors.data" in the user's
// documents folder. The file holds only a list of colours; anything else in it is refused and
// the store starts empty.
class CVColorPickerFavoritesManager
{
public:
    static CVColorPickerFavoritesManager *instance();
    // A store over a given file (tests).
    explicit CVColorPickerFavoritesManager(const QString &path);

    QList<QColor> favoriteColors() const { return m_favorites; }
    // Appends a colour not yet present and writes the whole set at once, atomically.
    void addFavorite(const QColor &color);
    QString filePath() const { return m_path; }

private:
    QString m_path;
    QList<QColor> m_favorites;
};

namespace JuxColor {
double juxAlpha(const QColor &color);
QColor juxColorWithAlpha(const QColor &color, double alpha);
} // namespace JuxColor
