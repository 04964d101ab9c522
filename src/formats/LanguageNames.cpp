/*
 * Maps a Windows language identifier to its display name by a binary search of a constant table
 * ordered by identifier. Any identifier the table lacks, 0 included, gets "Language Neutral".
 */
#include "formats/LanguageNames.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tovrin {
namespace {

// The languages Windows ships in, by identifier (ordered, for the search).
constexpr std::pair<uint16_t, const char*> kNames[] = {
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0402, "Bulgarian (Bulgaria)"},
    {0x0403, "Catalan (Catalan)"},
    {0x0404, "Chinese (Traditional, Taiwan)"},
    {0x0405, "Czech (Czech Republic)"},
    {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"},
    {0x040A, "Spanish (Spain, Traditional Sort)"},
    {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},
    {0x040D, "Hebrew (Israel)"},
    {0x040E, "Hungarian (Hungary)"},
    {0x040F, "Icelandic (Iceland)"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},
    {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian, Bokm\xC3\xA5l (Norway)"},
    {0x0415, "Polish (Poland)"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian (Romania)"},
    {0x0419, "Russian (Russia)"},
    {0x041A, "Croatian (Croatia)"},
    {0x041B, "Slovak (Slovakia)"},
    {0x041D, "Swedish (Sweden)"},
    {0x041E, "Thai (Thailand)"},
    {0x041F, "Turkish (Turkey)"},
    {0x0421, "Indonesian (Indonesia)"},
    {0x0422, "Ukrainian (Ukraine)"},
    {0x0424, "Slovenian (Slovenia)"},
    {0x0425, "Estonian (Estonia)"},
    {0x0426, "Latvian (Latvia)"},
    {0x0427, "Lithuanian (Lithuania)"},
    {0x042A, "Vietnamese (Vietnam)"},
    {0x0439, "Hindi (India)"},
    {0x0804, "Chinese (Simplified, PRC)"},
    {0x0807, "German (Switzerland)"},
    {0x0809, "English (United Kingdom)"},
    {0x080A, "Spanish (Mexico)"},
    {0x080C, "French (Belgium)"},
    {0x0810, "Italian (Switzerland)"},
    {0x0813, "Dutch (Belgium)"},
    {0x0814, "Norwegian, Nynorsk (Norway)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x081A, "Serbian (Latin, Serbia and Montenegro (Former))"},
    {0x0C04, "Chinese (Traditional, Hong Kong S.A.R.)"},
    {0x0C07, "German (Austria)"},
    {0x0C09, "English (Australia)"},
    {0x0C0A, "Spanish (Spain, International Sort)"},
    {0x0C0C, "French (Canada)"},
    {0x1009, "English (Canada)"},
    {0x100C, "French (Switzerland)"},
};

}  // namespace

std::string LanguageName(uint16_t languageId) {
  // std::lower_bound requires kNames to be in ascending identifier order; an entry added out of
  // order can make lookups of other identifiers miss. It returns the first entry whose identifier
  // is not below the one asked for, so 0x0417 lands on the 0x0418 entry.
  const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), languageId,
                                   [](const auto& entry, uint16_t id) { return entry.first < id; });
  // The end check comes first because an identifier above the last entry, such as 0x2000, yields
  // the end iterator; a near miss like 0x0417 fails the equality test.
  if (it != std::end(kNames) && it->first == languageId) return it->second;
  // Reached for 0, which sorts before the first entry, and for every identifier the table lacks.
  return "Language Neutral";
}

}  // namespace tovrin
