// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ViewToggles.h"

#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/FlatSegmentedControl.h>

namespace viewtoggles {

namespace {

// The segment of a segmented control; -1 for any other sender.
int segmentOf(QObject *sender)
{
    // The cast yields null for a null sender or any other kind of control, and the resulting -1
    // fails the range check in every handler that calls this, so such a call changes nothing.
    auto *control = qobject_cast<FlatSegmentedControl *>(sender);
    return control ? control->selectedSegmentIndex() : -1;
}

} // namespace

QString maskKey(Mask mask)
{
    switch (mask) {
    case Mask::DocHighlight: return QStringLiteral("maskHighlighting");
    case Mask::CardHighlight: return QStringLiteral("maskHighlightingCardDisable");
    case Mask::Emphasis: return QStringLiteral("maskEmphasisDisable");
    case Mask::EmphasisRect: return QStringLiteral("maskEmphasisRectDisable");
    }
    // Reached only by a value outside the four enumerators. With no default case above, compilers
    // can warn when a new Mask has no key.
    return {};
}

bool maskOn(const QVariantMap &options, Mask mask)
{
    // With empty options the value is false for each key, so DocHighlight reports off and the
    // other three report on.
    const bool value = options.value(maskKey(mask)).toBool();
    // Only the document mask is stored as "on"; the others store "disabled".
    return mask == Mask::DocHighlight ? value : !value;
}

QVariantMap toggledOptions(const QVariantMap &options, Mask mask)
{
    QVariantMap out = options;
    // Flips the stored value, not the on/off meaning, so one rule serves both polarities: an
    // absent maskEmphasisDisable becomes true, which turns that mask off.
    out.insert(maskKey(mask), !options.value(maskKey(mask)).toBool());
    return out;
}

ViewToggleCommands::ViewToggleCommands(ViewToggleHost *host, UserDefaults *defaults)
    : m_host(host)
    , m_defaults(defaults)
{
}

bool ViewToggleCommands::toggleMask(Mask mask)
{
    std::shared_ptr<QlModelTool> tool = m_host->modelTool();
    const QString topicid = m_host->currTopic();
    // The store is asked only when there is a tool and a non-empty id; otherwise the method ends
    // before anything is changed.
    QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    if (!topic)
        return false;
    topic->setOptions(toggledOptions(topic->options(), mask));
    tool->setTopicDirty(topic->topicid());
    tool->savedb();
    // Posted after the save, so a listener that reacts by reading the notebook finds the new
    // options already written.
    m_host->postRefreshAfterDBChange({{QStringLiteral("topicid"), topicid}});
    return true;
}

void ViewToggleCommands::twoPage()
{
    TwoPageReader *reader = m_host->reader();
    // Read before the mode changes, because the page is set again after the new layout.
    const long long page = reader ? reader->currPageIndex() : 0;
    const QString key = QStringLiteral("quillon_disable2page");
    const bool off = !m_defaults->boolForKey(key);
    // Saved even without a reader, so the switch still takes effect on the setting when no
    // document is open.
    m_defaults->setBoolForKey(off, key);
    if (!reader)
        return;
    reader->setDisableTwoPage(off);
    reader->layoutBookView(true);
    reader->setPageAtIndex(page);
}

void ViewToggleCommands::splitViewsChanged(QObject *sender)
{
    const int segment = segmentOf(sender);
    if (segment >= 0 && segment <= 2)
        m_host->showViews(segment + 1);
}

void ViewToggleCommands::viewMarginList()
{
    m_host->dismissPopover();
    m_host->runKeyCommand(QStringLiteral("BookCorvanelles"));
}

void ViewToggleCommands::hiddenToolbar()
{
    const bool lock = !m_host->lockToolBar();
    m_host->setLockToolBar(lock);
    // The stored number is the inverse of the lock: locking writes 0 and unlocking writes 1.
    m_defaults->setIntegerForKey(lock ? 0 : 1, QStringLiteral("quillon_toolbarhidden"));
    m_host->layout();
}

void ViewToggleCommands::autoDeselect()
{
    const bool on = !m_host->autoCancelEraser();
    m_host->setAutoCancelEraser(on);
    m_defaults->setBoolForKey(on, QStringLiteral("quillon_autodeselecteraser0"));
    m_host->dismissPopover();
}

void ViewToggleCommands::widthAdjust(QObject *sender)
{
    const int segment = segmentOf(sender);
    // Segment 0 means variable width and 1 invariable; -1 from another sender keeps the current
    // choice.
    if (segment == 0 || segment == 1)
        m_ink.invariableLineWidth = segment == 1;
}

void ViewToggleCommands::lineDetect(QObject *sender)
{
    const int segment = segmentOf(sender);
    if (segment >= 0 && segment <= 2)
        m_ink.lineDetect = segment;
}

void ViewToggleCommands::connectGesture(QObject *sender)
{
    const int segment = segmentOf(sender);
    if (segment == 0 || segment == 1)
        m_ink.sketchGestureConnect = segment;
}

void ViewToggleCommands::mapGesture()
{
    m_ink.sketchGestureMindMap = !m_ink.sketchGestureMindMap;
}

void ViewToggleCommands::docGesture()
{
    m_ink.sketchGestureExcerpt = !m_ink.sketchGestureExcerpt;
}

} // namespace viewtoggles
