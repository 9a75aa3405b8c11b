#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

namespace velmora::url {
namespace {

struct CloseIdna {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the whole run: ICU's UTS #46 object is immutable once made, and its
// conversions may run on several threads at once.
const UIDNA* converter() {
  static const std::unique_ptr<UIDNA, CloseIdna> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, CloseIdna>(U_SUCCESS(status) ? made : nullptr);
  }();
  return idna.get();
}

// What ICU always reports but the URL standard does not check: hyphens at the start, the end
// or in the third and fourth places of a label (CheckHyphens off), and empty or overlong
// labels and names (VerifyDnsLength off).
constexpr std::uint32_t kUnchecked = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

}  // namespace

std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  const UIDNA* idna = converter();
  if (!idna || domain.size() > INT_MAX / 4) return std::nullopt;
  const auto length = static_cast<int32_t>(domain.size());
  // Mapping can lengthen a name (one character may become several); ICU says how much room it
  // needed when the first guess was short.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written = uidna_nameToASCII_UTF8(
        idna, domain.data(), length, out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kUnchecked) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::nullopt;
}

}  // namespace velmora::url
