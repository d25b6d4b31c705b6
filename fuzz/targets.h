// The bodies of the fuzz targets. Each takes the raw input and returns an
// empty text when every check held, or a description of what went wrong.
// The libFuzzer entry points abort on a description; the regression test
// replays the kept inputs through the same functions.
//
//   records_target  record readers: options, start and free-drive parameters,
//                   stop lists, text lists and locale lists, each through the
//                   reader and the C function; written records read back the same
//   route_target    routing answers: vesk_route_parse, then the text as the
//                   answer to a start, a reroute or a traffic check, and a drive
//   match_target    map-match answers in free drive, then a drive
//   session_target  a whole session: the input read as a sequence of calls
#pragma once

#include "target_answers.h"
#include "target_records.h"
#include "target_session.h"
