#pragma once
// Unicode case folding, for comparing and searching texts without regard to letter case in any
// script. Every function here is pure and may be called from any thread.

#include <string>
#include <string_view>

namespace velmora::text {

// `text` in Unicode's full case folding (the mappings of CaseFolding.txt with status C and F,
// without the Turkic ones): two texts that differ only in letter case fold to the same text,
// so "Stra\u00dfe", "STRASSE" and "strasse" all give "strasse". Each ill-formed subpart folds
// to U+FFFD, as everywhere in this library.
std::string case_fold(std::string_view text);

}  // namespace velmora::text
