/*
 * Checks detector parameters without building a detector: they are refused when a rule is broken
 * or when the buffers for analysisDigit and lowPassFilterSize would need more than the memory
 * budget.
 */
#include "scan/refused_run.h"

#include <cstdint>

#include "scan/setup_messages.h"
#include "workflow/detection_run.h"

std::optional<std::string> RefusedRun(const DetectorParameters& p) {
    if (!FirstBrokenDetectorRule(p) &&
        DetectorMemoryBytes(static_cast<std::uint32_t>(p.analysisDigit),
                            static_cast<std::uint32_t>(p.lowPassFilterSize)) <=
            DetectorMemoryBudget()) {
        return std::nullopt;
    }
    return MessageLine(RunSetupMessageId(RunSetup::InvalidParameters)) + " (" +
           RefusedParameter(p) + ")";
}
