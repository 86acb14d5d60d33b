// When a scheduled event is due (EventDue), and the day a run belongs to.
//
// Windows: the time window holds when the time of day lies between the
// event's start and end times, both included; a window whose end lies before
// its start spans midnight (22:00 to 02:00).  The date window holds when the
// date lies between the start and end dates, both included.
//
// Rules by kind, for the run day (today, or yesterday before the start time of
// a window that spans midnight):
//   once     never run, both windows;
//   hourly   at least Interval whole hours since the last run, both windows;
//   daily    at least Interval whole days since the last run, both windows;
//   weekly   the run day's flag is set, not yet run on that day, and the week
//            of the run day is the last run's week or at least Interval weeks
//            after it (so every flagged day of a due week runs), both windows;
//   monthly  the month's flag, the day rule (a fixed day, or the first ..
//            fourth or last of a weekday), not yet run on that day, both
//            windows.
#pragma once

#include "db/server/configuration.h"

namespace tarn {

bool EventDue(const TConfigEvent& event, double now);

}  // namespace tarn
