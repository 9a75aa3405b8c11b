/*
 * Checks that nine error kinds convert to their text codes and back, and serialize as the quoted
 * code.
 */
#include "error.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Error, CodesRoundTripForEveryKind) {
  // Order must follow the ErrorKind values, because the loop casts the index: "not_found" at 3
  // must be kind 3.
  const char* codes[] = {"forbidden_path",  "invalid_request", "service_unavailable", "not_found",
                         "blocked_address", "forbidden",       "not_configured",      "busy",
                         "file_changed"};
  for (int i = 0; i < 9; ++i) {
    auto kind = static_cast<ErrorKind>(i);
    EXPECT_EQ(error_code(kind), codes[i]);
    EXPECT_EQ(error_from_code(codes[i]), kind);
    EXPECT_EQ(Error{kind}.serialize(), std::string("\"") + codes[i] + "\"");
  }
  // Matching is case-sensitive, so an unknown spelling yields no kind.
  EXPECT_FALSE(error_from_code("Forbidden").has_value());
}

}  // namespace
}  // namespace velmora
