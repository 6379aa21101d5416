#pragma once

#include <QList>

#include <algorithm>

// Moves a person made in a list that the database has not stored yet. The
// list shows them at once, over the last list its stream gave, until the
// stream gives a list that has them stored; a move that failed goes at once,
// so the entry goes back to its stored place. UI thread.
class PendingMoves
{
public:
    // The entry `id` moved to place `to` (counted after it was taken out);
    // answers the key for finish().
    int add(qint64 id, int to);
    // The write of the move ended; stored or not.
    void finish(int key, bool stored);
    // The stream gave a new list: moves stored before it are in it.
    void streamChanged();
    bool isEmpty() const { return m_moves.isEmpty(); }

    // `list` (entries with an `id`) with the moves not yet in it, in the order
    // they were made.
    template<typename T>
    QList<T> over(QList<T> list);

private:
    struct Move
    {
        int key = 0;
        qint64 id = 0;
        int to = 0;
        bool stored = false;
    };

    QList<Move> m_moves;
    int m_nextKey = 0;
};

template<typename T>
QList<T> PendingMoves::over(QList<T> list)
{
    for (auto it = m_moves.begin(); it != m_moves.end();) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const T &e) { return e.id == it->id; });
        const int at = found == list.end() ? -1 : int(found - list.begin());
        const int to = std::clamp(it->to, 0, std::max(0, int(list.size()) - 1));
        if (it->stored && (at < 0 || at == to)) { // the list has it already, or the entry is gone
            it = m_moves.erase(it);
            continue;
        }
        if (at >= 0)
            list.move(at, to);
        ++it;
    }
    return list;
}
