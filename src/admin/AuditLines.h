#pragma once

// The audit's log lines on their way to the log: kept in the data file's folder until they are
// appended, so that the log and the data file agree after a crash (core/datafile/AuditLogLines.h,
// where the start-up settles what a run that did not end left).
#include "core/datafile/AuditLogLines.h"

namespace admin {

using core::PendingLines;

} // namespace admin
