/*
 * Checks the scoring options once the whole command line is read, returning the first conflict as
 * a message, or nothing when they fit.
 */
#include "tuning/tuning_options.h"

std::optional<std::string> CheckTuningOptions(const TuningOptions& o, bool settings, bool live) {
    if (!o.Active()) {
        // Without --truth, the first option given that depends on it names the error, checked in
        // this order; when none is given, scoring simply stays off.
        const char* needs = o.toleranceGiven         ? "--tolerance"
                            : !o.sweepPath.empty()   ? "--sweep"
                            : !o.plotPath.empty()    ? "--plot"
                            : o.apply                ? "--apply"
                            : !o.grid.empty()        ? "--tune"
                            : !o.truthLabels.empty() ? "--truth-label"
                                                     : nullptr;
        if (needs != nullptr) return std::string(needs) + " needs --truth";
        return std::nullopt;
    }
    if (live) return std::string("--truth needs recordings: a live scan has no annotations");
    if (o.apply && !settings) {
        return std::string(
            "--apply needs --settings: it writes the threshold into the registry file the "
            "settings come from");
    }
    return std::nullopt;
}
