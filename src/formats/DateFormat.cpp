/*
 * Expands Windows-style date and time pictures in one pass over the picture. Quoted text and
 * characters that are no element are copied, and each run of one element letter is replaced by the
 * value the run's length selects. FormatDatePicture and FormatTimePicture share the scanner
 * Format; they differ only in which letters count as elements and whether DateElement or
 * TimeElement expands them. Day names are computed from the date by DayOfWeek rather than taken
 * from the caller.
 */
#include "formats/DateFormat.h"

#include <cstdio>

namespace tovrin {
namespace {

// English names only; the names of other languages come with the locale data of the user's
// language.
constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr const char* kEra = "A.D.";

enum class PictureKind { Date, Time };

// Zero-pads to width digits with %0*d, so Number(5, 2) gives 05. A value wider than width is never
// cut, so Number(2024, 1) gives 2024.
std::string Number(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// The day of the week of a Gregorian date, 0 = Sunday. Windows works it out from the date
// rather than trusting the caller's, and so do we.
int DayOfWeek(int year, int month, int day) {
  // January and February are counted in the previous year, so the leap day falls at the end of the
  // counted year. For 5 March 2024: (2024 + 506 - 20 + 5 + 2 + 5) % 7 = 2, which is Tuesday.
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  const int dow = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  // A negative year gives a negative remainder in C++, so it is brought back into 0..6.
  return dow < 0 ? dow + 7 : dow;
}

std::string DayName(const CalendarTime& t, bool abbreviated) {
  // This range check also guards DayOfWeek, which indexes its offset table by month.
  if (t.month < 1 || t.month > 12) return {};
  const std::string name = kDayNames[DayOfWeek(t.year, t.month, t.day)];
  return abbreviated ? name.substr(0, 3) : name;
}

std::string MonthName(int month, bool abbreviated) {
  if (month < 1 || month > 12) return {};
  const std::string name = kMonthNames[month - 1];
  return abbreviated ? name.substr(0, 3) : name;
}

// The first character of a UTF-8 text.
std::string_view FirstCharacter(std::string_view text) {
  if (text.empty()) return text;
  size_t length = 1;
  // UTF-8 continuation bytes have the top bits 10, so the first character runs up to the next byte
  // that is not one, and a two-byte marker character is kept whole.
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    ++length;
  }
  return text.substr(0, length);
}

std::string DateElement(char c, size_t count, const CalendarTime& t) {
  switch (c) {
    case 'd':
      if (count <= 2) return Number(t.day, static_cast<int>(count));
      return DayName(t, count == 3);
    case 'M':
      if (count <= 2) return Number(t.month, static_cast<int>(count));
      return MonthName(t.month, count == 3);
    case 'y':
      // y gives 2009 as 9 and yy as 09, while three or more letters give the whole year.
      if (count <= 2) return Number(t.year % 100, static_cast<int>(count));
      return Number(t.year, 1);
    default:  // 'g'
      return kEra;
  }
}

std::string TimeElement(char c, size_t count, const CalendarTime& t, std::string_view am,
                        std::string_view pm) {
  const int width = count >= 2 ? 2 : 1;
  switch (c) {
    case 'h':
      // Hours 0 and 12 both read 12 on the 12-hour clock, and hour 13 reads 1.
      return Number(t.hour % 12 == 0 ? 12 : t.hour % 12, width);
    case 'H':
      return Number(t.hour, width);
    case 'm':
      return Number(t.minute, width);
    case 's':
      return Number(t.second, width);
    default: {  // 't'
      const std::string_view marker = t.hour < 12 ? am : pm;
      return std::string(count == 1 ? FirstCharacter(marker) : marker);
    }
  }
}

bool IsElement(PictureKind kind, char c) {
  if (kind == PictureKind::Date) return c == 'd' || c == 'M' || c == 'y' || c == 'g';
  return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

std::string Format(PictureKind kind, std::string_view picture, const CalendarTime& t,
                   std::string_view am, std::string_view pm) {
  std::string out;
  size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    // A doubled quote outside quoted text yields one quote and opens no quoted run.
    if (c == '\'' && i + 1 < picture.size() && picture[i + 1] == '\'') {
      out += '\'';
      i += 2;
      continue;
    }
    if (c == '\'') {
      // Quoted text up to the closing quote (or the end); a doubled quote is a quote.
      ++i;
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += picture[i++];
      }
      continue;
    }
    if (!IsElement(kind, c)) {
      out += c;
      ++i;
      continue;
    }
    size_t count = 1;
    // The whole run of one letter is taken, so dddd selects the full day name. An unquoted letter
    // of the other kind, such as h in a date picture, was already copied unchanged above.
    while (i + count < picture.size() && picture[i + count] == c) {
      ++count;
    }
    out += kind == PictureKind::Date ? DateElement(c, count, t) : TimeElement(c, count, t, am, pm);
    i += count;
  }
  return out;
}

}  // namespace

std::string FormatDatePicture(std::string_view picture, const CalendarTime& t) {
  return Format(PictureKind::Date, picture, t, {}, {});
}

std::string FormatTimePicture(std::string_view picture, const CalendarTime& t, std::string_view am,
                              std::string_view pm) {
  return Format(PictureKind::Time, picture, t, am, pm);
}

}  // namespace tovrin
