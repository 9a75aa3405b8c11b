// What the opener hands the system's mail program.

#include "shell/opener.hpp"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

TEST(Opener, AMailLinkKeepsOnlyItsSubjectBodyAndCopies) {
  struct Case {
    const char* url;
    const char* handed;
  } cases[] = {
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi&body=Hello%20there&cc=b@example.com&bcc=c@example.com",
       "mailto:a@example.com?subject=Hi&body=Hello%20there&cc=b@example.com&bcc=c@example.com"},
      {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa&subject=Hi",
       "mailto:a@example.com?subject=Hi"},
      // Names in any case or percent-encoded are the same field.
      {"MAILTO:a@example.com?ATTACH=x&Subject=Hi&%61ttach=y&%62ody=z",
       "MAILTO:a@example.com?Subject=Hi&%62ody=z"},
      {"mailto:a@example.com?attachment=x&to=d@example.com&X-Mailer=y&in-reply-to=z",
       "mailto:a@example.com"},
      {"mailto:?body=x&&subject", "mailto:?body=x&subject"},
      {"mailto:a@example.com?subject=Hi#attach=x", "mailto:a@example.com?subject=Hi"},
      {" \tmailto:a@example.com?attach=x", "mailto:a@example.com"},
      // Other schemes are not the mail program's.
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(for_mail_program(c.url), c.handed) << c.url;
}

}  // namespace
}  // namespace velmora::shell
