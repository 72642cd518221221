// The text of a devfreq device's trans_stat, parsed on plain strings.
//
// The kernel's layout (drivers/devfreq/devfreq.c, trans_stat_show), the same
// from 4.4 to 6.x but for the width of the time column's values:
//
//      From  :   To
//            : 257000000 342000000 ...   time(ms)
//   * 257000000:         0        12 ...     41250
//     342000000:        11         0 ...      8000
//   Total transition : 58
//
// A header, then a line of the frequencies in Hz ("%10lu" each) and the time
// column's label, one row per frequency ('*' marks the current one, then
// "%10lu:", the transition counts "%10u" from that frequency to each, and the
// time: "%10u" of jiffies_to_msecs up to 5.4, "%10llu" of jiffies64_to_msecs
// since), and the total. A device without a table prints "Not Supported.".
// From 6.2 the text is bounded by the page: a header that does not fit is
// returned cut, a table that does not fit fails the read with EFBIG; the
// newest kernels return the table cut at the page instead. A failed update
// of the statistics makes the kernel return nothing at all.
#pragma once

#include <cstddef>

#include "sections/devfreq/devfreq_records.h"

// Parses text into table. table is written only as far as the parse goes;
// its contents count only when TRANS_STAT::table is returned.
TRANS_STAT parse_trans_stat(const char* text, std::size_t size, TRANS_TABLE& table);

// What a read's outcome says before any parsing: EFBIG is the kernel's "too
// large for a page", any other failure to open or read makes the file
// unreadable; TRANS_STAT::unread means the text is to be parsed.
TRANS_STAT classify_trans_stat_read(bool opened, int readError);
