/*
 * Picks the spoken texts due at a progress update and records each (leg, maneuver, kind) in the
 * timer's set, so none repeats until reset. The current maneuver's post text is checked first,
 * then the next maneuver's pre or alert text, with distances scaled by speed.
 */
#include "core/voice.h"

#include "core/options.h"

namespace vesk {

std::string_view to_text(AnnouncementKind k) {
    switch (k) {
        case AnnouncementKind::Alert: return "alert";
        case AnnouncementKind::Pre: return "pre";
        case AnnouncementKind::Post: return "post";
    }
    // A value outside the enumerators reads as "pre".
    return "pre";
}

std::vector<Announcement> VoiceTimer::next(const NavOptions& options, const NavRoute& route,
                                           const NavProgress& progress, double speed) {
    std::vector<Announcement> out;
    if (progress.leg >= route.legs.size()) return out;
    const std::size_t leg = progress.leg;
    const auto& maneuvers = route.legs[leg].maneuvers;
    const std::size_t m = progress.maneuver;
    // No maneuvers, or a maneuver index this leg does not have.
    if (m >= maneuvers.size()) return out;
    const double d = progress.to_next_maneuver_m;

    const auto fire = [&](std::size_t index, AnnouncementKind kind, const std::string& text) {
        // insert reports false for a key already present, so that text is not added again.
        if (fired.insert(Key{leg, index, kind}).second) out.push_back(Announcement{text, leg, index, kind});
    };

    // A post text needs movement past the leg start and at least post_min_m still left to the next
    // maneuver.
    if (d >= options.post_min_m && progress.along_leg_m > 0.0 && maneuvers[m].verbal_post) {
        fire(m, AnnouncementKind::Post, *maneuvers[m].verbal_post);
    }
    if (m + 1 >= maneuvers.size()) return out;
    const NavManeuver& next = maneuvers[m + 1];

    // Speeds below 1 m/s count as 1 m/s, so the timed distances never shrink to nothing; at 20 m/s
    // with pre_seconds 5, pre_m is 100 m unless pre_min_m is larger.
    const double x = geo::max_num(speed, 1.0);
    // An unset (NaN) least distance leaves the time-based distance alone.
    const double pre_m = geo::max_num(options.pre_seconds * x, options.pre_min_m);
    if (d <= pre_m) {
        // Once the pre text is due, the alert can no longer come.
        fired.insert(Key{leg, m + 1, AnnouncementKind::Alert});
        if (next.verbal_pre) fire(m + 1, AnnouncementKind::Pre, *next.verbal_pre);
    } else if (options.alert_min_m <= d && d <= options.alert_seconds * x && next.verbal_alert) {
        fire(m + 1, AnnouncementKind::Alert, *next.verbal_alert);
    }
    return out;
}

}  // namespace vesk
