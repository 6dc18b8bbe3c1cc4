// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageViewHosts.h"
#include <platform/foundation/ProviderSlot.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A page or an image is a picture the user drags, zooms and draws on.
QAccessibleInterface *pictureAccessible(const QString &key, QObject *object)
{
    // Qt asks a factory by class name, walking up from the object's own class through its base
    // classes, so subclasses of these two views match as well. The isWidgetType test is what makes
    // the static_cast below valid.
    if ((key == QLatin1String("PDFPageScrollView") || key == QLatin1String("QlUIScrollImageView"))
        && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    // Null means "not mine": Qt goes on to its other factories and its built-in widget interfaces.
    return nullptr;
}

} // namespace

void installPageViewAccessibility()
{
    // The initialiser of a function-local static runs on the first call only, so repeated calls do
    // not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(pictureAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}

PageViewHosts &PageViewHosts::shared()
{
    static PageViewHosts hosts;
    return hosts;
}

// Each predicate is true while its slot is empty; it reads the slot when called, so a lookup
// registered later counts.
PROVIDER_SLOT("PageViewHosts.readerForView", [] { return !PageViewHosts::shared().readerForView; });
PROVIDER_SLOT("PageViewHosts.currentReader", [] { return !PageViewHosts::shared().currentReader; });
PROVIDER_SLOT("PageViewHosts.studyBoard", [] { return !PageViewHosts::shared().studyBoard; });
PROVIDER_SLOT("PageViewHosts.documentPane", [] { return !PageViewHosts::shared().documentPane; });
PROVIDER_SLOT("PageViewHosts.recognizePage", [] { return !PageViewHosts::shared().recognizePage; });
PROVIDER_SLOT("PageViewHosts.sideNotes", [] { return !PageViewHosts::shared().sideNotes; });

PageViewReader *PageViewHosts::reader(const QWidget *w)
{
    // Calling an empty std::function throws std::bad_function_call, hence the test before the
    // call. The widget is passed on unchecked, so a null one reaches the registered lookup.
    auto &f = shared().readerForView;
    return f ? f(w) : nullptr;
}

PageViewReader *PageViewHosts::current(const QWidget *w)
{
    auto &f = shared().currentReader;
    return f ? f(w) : nullptr;
}

StudyBoardHost *PageViewHosts::board(const QWidget *w)
{
    auto &f = shared().studyBoard;
    return f ? f(w) : nullptr;
}

DocumentPaneHost *PageViewHosts::pane(const QWidget *w)
{
    auto &f = shared().documentPane;
    return f ? f(w) : nullptr;
}
