// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProviderSlot.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// Slots are declared during static initialisation, in any order: the list is made on first use.
std::vector<const ProviderSlot *> &declaredSlots()
{
    // A static slot's constructor calls this before it finishes, so the list is complete first and
    // static destruction, which runs in reverse, takes it down after the slot.
    static std::vector<const ProviderSlot *> declared;
    return declared;
}

} // namespace

// Both texts are kept as pointers, not copied, so they must outlive the slot; string literals do.
ProviderSlot::ProviderSlot(const char *name, std::function<bool()> holdsStandIn, const char *leftOpen)
    : name_(name), holdsStandIn_(std::move(holdsStandIn)), leftOpen_(leftOpen)
{
    declaredSlots().push_back(this);
}

ProviderSlot::~ProviderSlot()
{
    auto &declared = declaredSlots();
    declared.erase(std::remove(declared.begin(), declared.end(), this), declared.end());
}

QList<ProviderSlot::State> ProviderSlot::all()
{
    QList<State> states;
    // A slot given an empty callback counts as filled; calling an empty std::function would throw.
    for (const ProviderSlot *slot : declaredSlots())
        states.append({QString::fromUtf8(slot->name_), slot->holdsStandIn_ && slot->holdsStandIn_(),
                       slot->leftOpen_ ? QString::fromUtf8(slot->leftOpen_) : QString()});
    // Registration order follows static initialisation, which is not fixed across sources; sorting
    // makes the result independent of it.
    std::sort(states.begin(), states.end(), [](const State &a, const State &b) { return a.name < b.name; });
    return states;
}

QStringList ProviderSlot::standInsLeft()
{
    QStringList names;
    for (const State &state : all())
        if (state.standIn && state.leftOpen.isEmpty())
            names << state.name;
    return names;
}
