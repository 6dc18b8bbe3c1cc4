// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What a screen reader finds below an accessible node, walked as it walks the tree.

#include <QAccessible>
#include <QMultiHash>
#include <QString>

namespace testsupport {

// The nodes of `role` below `root` (itself included), by name; hidden subtrees left out.
inline QMultiHash<QString, QAccessibleInterface *> accessibleByRole(QAccessibleInterface *root, QAccessible::Role role)
{
    QMultiHash<QString, QAccessibleInterface *> out;
    if (!root || root->state().invisible)
        return out;
    if (root->role() == role)
        out.insert(root->text(QAccessible::Name), root);
    for (int i = 0; i < root->childCount(); ++i)
        out.unite(accessibleByRole(root->child(i), role));
    return out;
}

// The nearest node above `node` with that name, or null.
inline QAccessibleInterface *accessibleAncestorNamed(QAccessibleInterface *node, const QString &name)
{
    for (QAccessibleInterface *it = node ? node->parent() : nullptr; it; it = it->parent())
        if (it->text(QAccessible::Name) == name)
            return it;
    return nullptr;
}

} // namespace testsupport
