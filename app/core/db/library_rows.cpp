/*
 * Patches a video from a companion and drops repeated videos from a list; copyWith() pairs slots
 * with columns by name, withoutRepeats() compares ids alone.
 */
#include "library_rows.h"

#include <QSet>

#include <algorithm>
#include <cstring>

Video Video::copyWith(const VideosCompanion &patch) const
{
    Video copy = *this;
    VideosCompanion::eachSlot([&](const char *slotName, auto slotMember) {
        const auto &slot = patch.*slotMember;
        if (!slot.given())
            return;
        Video::eachColumn([&](const char *name, auto member, ColumnOptions = {}) {
            if (std::strcmp(name, slotName) != 0)
                return;
            using Field = std::remove_cvref_t<decltype(copy.*member)>;
            using Value = std::remove_cvref_t<decltype(slot.value())>;
            // The lambda is compiled for every pair of slot and column, so pairs whose types
            // differ have to drop out here; a same-named slot of another type would be skipped
            // silently.
            if constexpr (std::is_same_v<typename Unwrap<Field>::type, Value>) {
                if (!slot.isNull())
                    copy.*member = slot.value();
                else if constexpr (Unwrap<Field>::nullable)
                    copy.*member = std::nullopt;
                // null for a field that cannot be null keeps the old value
            }
        });
    });
    return copy;
}

QList<Video> withoutRepeats(const QList<Video> &videos)
{
    QSet<qint64> seen;
    seen.reserve(videos.size());
    const auto repeated = [&seen](const Video &v) {
        const qsizetype before = seen.size();
        seen.insert(v.id);
        return seen.size() == before;
    };
    const auto firstRepeat = std::find_if(videos.cbegin(), videos.cend(), repeated);
    if (firstRepeat == videos.cend())
        return videos; // the usual list has none
    QList<Video> out(videos.cbegin(), firstRepeat);
    // seen already holds the ids up to firstRepeat. Ids 1, 2, 1, 3, 2 give out = 1, 2 first, then
    // 3 is added and the last 2 skipped.
    for (auto it = std::next(firstRepeat); it != videos.cend(); ++it)
        if (!repeated(*it))
            out << *it;
    return out;
}
