// When each spoken text of each maneuver is due; each is spoken at most once.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/progress.h"
#include "core/route.h"

namespace vesk {

struct NavOptions;

enum class AnnouncementKind { Alert, Pre, Post };

std::string_view to_text(AnnouncementKind k);

struct Announcement {
    std::string text;  // copied from the maneuver
    std::size_t leg = 0;
    std::size_t maneuver = 0;
    AnnouncementKind kind = AnnouncementKind::Pre;
};

struct VoiceTimer {
    // (leg, maneuver, kind) already announced or suppressed on the current route.
    using Key = std::tuple<std::size_t, std::size_t, AnnouncementKind>;
    std::set<Key> fired;

    // Forget everything: a new route is in use.
    void reset() { fired.clear(); }

    // Announcements due at `progress` (which must refer to a valid leg of
    // `route`) at `speed` metres per second: the post text first, then the pre
    // or the alert text; never both pre and alert.
    std::vector<Announcement> next(const NavOptions& options, const NavRoute& route,
                                   const NavProgress& progress, double speed);
};

}  // namespace vesk
