// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A lower library reaches a higher one through a slot the program fills at start-up; until it
// does, the slot answers with a refusing stand-in. Every slot joins one registry where it is
// declared and answers for itself whether it still holds its stand-in, so a check of the
// composed program can list the slots nothing filled.

#include <QList>
#include <QString>

#include <functional>

class ProviderSlot
{
public:
    // `holdsStandIn` is asked when the registry is read, on the main thread. A slot that the
    // program leaves to add-ons or outside callers on purpose says why in `leftOpen`.
    ProviderSlot(const char *name, std::function<bool()> holdsStandIn, const char *leftOpen = nullptr);
    ~ProviderSlot();
    ProviderSlot(const ProviderSlot &) = delete;
    ProviderSlot &operator=(const ProviderSlot &) = delete;

    struct State
    {
        QString name;
        bool standIn = false;
        QString leftOpen; // empty unless the slot is left open on purpose
    };
    // Every slot declared in the program, asked now, in name order.
    static QList<State> all();
    // The names of the slots holding their stand-in that are not left open on purpose.
    static QStringList standInsLeft();

private:
    const char *name_;
    std::function<bool()> holdsStandIn_;
    const char *leftOpen_;
};

// Declares a slot at namespace scope of the source that holds it.
#define CORVANELLE_SLOT_JOIN2(a, b) a##b
#define CORVANELLE_SLOT_JOIN(a, b) CORVANELLE_SLOT_JOIN2(a, b)
#define PROVIDER_SLOT(name, ...)                                                                  \
    static const ProviderSlot CORVANELLE_SLOT_JOIN(providerSlot_, __COUNTER__)(name, __VA_ARGS__)
