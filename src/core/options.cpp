/*
 * Gives the text name of a power mode; any mode but Saving reads as full.
 */
#include "core/options.h"

namespace vesk {

std::string_view to_text(Power p) { return p == Power::Saving ? "saving" : "full"; }

}  // namespace vesk
