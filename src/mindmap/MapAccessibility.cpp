// SPDX-License-Identifier: AGPL-3.0-or-later
#include "mindmap/MapAccessibility.h"

#include "mindmap/MindMapCanvas.h"
#include "mindmap/MindMapNote.h"

#include <platform/media/ClipVideoPlayer.h>
#include <platform/ui/WidgetPartAccessible.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <algorithm>

namespace mindmap {
namespace {

// The nodes a person can see: hidden nodes and folded branches are left out.
std::vector<MindMapNote *> shownNodes(const MindMapCanvas *canvas)
{
    std::vector<MindMapNote *> out;
    for (const NodePtr &n : canvas->notes()) {
        if (n && !n->isHidden())
            out.push_back(n.get());
    }
    return out;
}

QString nodeName(const MindMapNote *node)
{
    const NodeContent &c = node->content();
    const QString title = c.noteString.simplified();
    return title.isEmpty() ? c.highlightString.string().simplified() : title;
}

// One node. It holds the note id, not the node: a reload replaces the node objects, and the id
// finds the node that now stands for the same note.
class NodeAccessible final : public WidgetPartAccessible, public QAccessibleActionInterface
{
public:
    NodeAccessible(MindMapCanvas *canvas, const QString &noteid)
        : WidgetPartAccessible(canvas), m_canvas(canvas), m_noteid(noteid)
    {
    }

    MindMapNote *node() const
    {
        MindMapNote *n = m_canvas ? m_canvas->nodeForNoteId(m_noteid) : nullptr;
        return n && !n->isHidden() ? n : nullptr;
    }

    bool isValid() const override { return node() != nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const MindMapNote *n = node();
        if (!n)
            return {};
        if (t == QAccessible::Name)
            return nodeName(n);
        if (t == QAccessible::Description) {
            // A titled node also reads out its excerpt.
            const QString excerpt = n->content().highlightString.string().simplified();
            return excerpt == nodeName(n) ? QString() : excerpt;
        }
        return {};
    }

    QRect rect() const override
    {
        const MindMapNote *n = node();
        if (!n)
            return {};
        const QRectF inCanvas = m_canvas->canvasRectToWidget(n->frame(), m_canvas);
        return QRect(m_canvas->mapToGlobal(inCanvas.topLeft().toPoint()),
                     inCanvas.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const MindMapNote *n = node();
        if (!n) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_canvas->isSelected(n);
        s.focusable = true;
        s.focused = m_canvas->focusNote() == n;
        const QRect box = m_canvas->canvasRectToWidget(n->frame(), m_canvas).toAlignedRect();
        s.offscreen = !m_canvas->isVisible() || !m_canvas->visibleRegion().intersects(box);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        MindMapNote *n = node();
        if (!n || name != pressAction())
            return;
        // As a tap on the node: it becomes the selection and its menu opens.
        m_canvas->setSelNodes({n});
        m_canvas->showNodeMenu(n);
    }

private:
    QPointer<MindMapCanvas> m_canvas;
    QString m_noteid;
};

// The canvas: a picture whose children are its shown nodes in drawing order.
class CanvasAccessible final : public QAccessibleWidget
{
public:
    explicit CanvasAccessible(MindMapCanvas *canvas)
        : QAccessibleWidget(canvas, QAccessible::Graphic)
    {
    }
    ~CanvasAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    MindMapCanvas *canvas() const { return static_cast<MindMapCanvas *>(widget()); }

    // The clip playing over its node comes after the nodes: it lies above them.
    int childCount() const override { return int(shownNodes(canvas()).size()) + (player() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<MindMapNote *> nodes = shownNodes(canvas());
        if (index == int(nodes.size()) && player())
            return QAccessible::queryAccessibleInterface(player());
        if (index < 0 || index >= int(nodes.size()))
            return nullptr;
        return interfaceFor(nodes[size_t(index)]->noteid());
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<MindMapNote *> nodes = shownNodes(canvas());
        if (child && player() && child->object() == player())
            return int(nodes.size());
        const auto *node = dynamic_cast<const NodeAccessible *>(child);
        const MindMapNote *n = node ? node->node() : nullptr;
        const auto it = std::find(nodes.begin(), nodes.end(), n);
        return n && it != nodes.end() ? int(it - nodes.begin()) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (QWidget *clip = player()) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(clip);
            if (i && i->rect().contains(x, y))
                return i;
        }
        // The topmost node under the point: the last one drawn.
        const std::vector<MindMapNote *> nodes = shownNodes(canvas());
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            QAccessibleInterface *i = interfaceFor((*it)->noteid());
            if (i && i->rect().contains(x, y))
                return i;
        }
        return nullptr;
    }

private:
    // The clip player shown over its node, if any.
    QWidget *player() const
    {
        QWidget *w = canvas()->playerView();
        return w && !w->isHidden() ? w : nullptr;
    }
    QAccessibleInterface *interfaceFor(const QString &noteid) const
    {
        if (const QAccessible::Id id = m_children.value(noteid))
            return QAccessible::accessibleInterface(id);
        // Pruning looks at every interface made: done only when their number has doubled since
        // the last time, so that a screen reader going through all nodes is not quadratic.
        if (m_children.size() >= 2 * m_prunedSize) {
            prune();
            m_prunedSize = std::max<qsizetype>(m_children.size(), 64);
        }
        auto *node = new NodeAccessible(canvas(), noteid);
        m_children.insert(noteid, QAccessible::registerAccessibleInterface(node));
        return node;
    }
    // Drops the interfaces of notes no longer on the map, so their ids do not pile up.
    void prune() const
    {
        for (auto it = m_children.begin(); it != m_children.end();) {
            QAccessibleInterface *i = QAccessible::accessibleInterface(it.value());
            if (!i || !i->isValid()) {
                if (i)
                    QAccessible::deleteAccessibleInterface(it.value());
                it = m_children.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QHash<QString, QAccessible::Id> m_children;
    mutable qsizetype m_prunedSize = 64;
};

QAccessibleInterface *mapAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("mindmap::MindMapCanvas") && object)
        return new CanvasAccessible(static_cast<MindMapCanvas *>(object));
    return nullptr;
}

} // namespace

void installMapAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(mapAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace mindmap
