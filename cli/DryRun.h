// What --dry-run prints: every file's plan, as text or as JSON lines.
#pragma once

#include "JsonReport.h"
#include "LineOutput.h"
#include "RunPlan.h"

// Text: "SOURCE -> OUTPUT" with its clash and tags indented below, and
// "skipped SOURCE: OUTPUT exists"; names and tags escaped for a terminal.
// JSON: one plan object per input, then the plan's summary. Failed and
// unreadable inputs are on standard error already; JSON lists them too.
PlanCounts PrintDryRun(const RunPlan& plan, bool json, RunOutput& output);
