/*
 * Records moves under increasing keys, so two moves of one entry finish separately; a stored one
 * stays until streamChanged or over removes it.
 */
#include "pending_moves.h"

int PendingMoves::add(qint64 id, int to)
{
    m_moves.append({++m_nextKey, id, to, false});
    return m_nextKey;
}

void PendingMoves::finish(int key, bool stored)
{
    for (auto it = m_moves.begin(); it != m_moves.end(); ++it) {
        if (it->key != key)
            continue;
        if (stored)
            it->stored = true;
        else
            m_moves.erase(it);
        return;
    }
}

void PendingMoves::streamChanged()
{
    m_moves.removeIf([](const Move &m) { return m.stored; });
}
