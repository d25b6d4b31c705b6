// Motion samples and speed-probe hand-out.
#include <utility>

#include "engine/controller.h"

namespace vesk {

// Samples are written to the journal even when motion is switched off in the options; they are
// then just not fed to the filter.
std::vector<Event> NavController::motion(std::int64_t time_ms, double yaw_rate, double acc_x, double acc_y) {
    // Samples are many per second: no events and no reports step.
    return call([&] { return call_line::motion(time_ms, yaw_rate, acc_x, acc_y); },
                [&](std::vector<Event>&) {
                    if (options.motion) motion_filter.sample(time_ms, yaw_rate, acc_x, acc_y);
                },
                ReportsStep::Skip);
}

bool NavController::sharing() const { return reports.sharing(options.share_speeds); }

// Every buffered sample is taken out; if speeds are not being shared, they are dropped instead of
// sent.
void NavController::finish_probes(std::vector<Event>& events) {
    std::vector<ProbeSample> ready = probes.finish();
    if (!ready.empty() && sharing()) events.push_back(ProbeEvent{std::move(ready)});
}

// When sharing is off the buffer is emptied so samples do not pile up; without a known time
// nothing is done.
void NavController::hand_out_probes(std::vector<Event>& events) {
    if (!now) return;
    if (!sharing()) {
        probes.clear();
        return;
    }
    std::vector<ProbeSample> ready = probes.hand_out(*now);
    if (!ready.empty()) events.push_back(ProbeEvent{std::move(ready)});
}

}  // namespace vesk
