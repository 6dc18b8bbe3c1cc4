// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>

#include <utility>

// Values worked out from their keys and kept for the next ask of the same key, emptied whole
// once `limit` are kept: for a few costly answers asked again and again (texts measured or laid
// out by font and text), where keeping track of which to drop first would cost more than
// working out the few asked again. Used by one thread.
template<typename Key, typename Value>
class BoundedMemo
{
public:
    explicit BoundedMemo(qsizetype limit)
        : m_limit(limit)
    {}

    // The kept value of `key`, or make()'s, kept.
    template<typename Make>
    Value value(const Key &key, Make &&make)
    {
        auto it = m_values.constFind(key);
        if (it != m_values.constEnd())
            return *it;
        Value made = std::forward<Make>(make)();
        if (m_values.size() >= m_limit)
            m_values.clear();
        m_values.insert(key, made);
        return made;
    }

    qsizetype size() const { return m_values.size(); }

private:
    QHash<Key, Value> m_values;
    qsizetype m_limit;
};
