// Date and time pictures, the format strings Windows keeps in the user's locale settings
// ("M/d/yyyy", "h:mm:ss tt") and its date and time formatting functions take.
#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tovrin {

// A date picture: d, dd (day), ddd, dddd (day name), M, MM (month), MMM, MMMM (month name),
// y (year in the century), yy (the same with a leading zero), yyyy (the full year; yyy and
// yyyyy read the same), g or gg (the era). Time elements are text here, as Windows reads them.
std::string FormatDatePicture(std::string_view picture, const CalendarTime& t);

// A time picture: h, hh (12-hour clock), H, HH (24-hour clock), m, mm, s, ss, t (the first
// character of the time marker) and tt (all of it). am and pm are the user's markers.
std::string FormatTimePicture(std::string_view picture, const CalendarTime& t,
                              std::string_view am = "AM", std::string_view pm = "PM");

// In both, text in single quotes stands as written ('' is a quote) and every other character
// that is no element stands as it is.

}  // namespace tovrin
