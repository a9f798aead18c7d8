/*
 * Joins the fields by plain concatenation into one line; nothing is checked or escaped, so
 * malformed fields go in as they are.
 */
#include "support/acct_line.h"

namespace loomtest {

std::string acctLine(const std::string& src, const std::string& dest, const std::string& bytes1,
                     const std::string& bytes2, const std::string& router,
                     const std::string& date, const std::string& stamp) {
  return stamp + " " + router + " ACCT: INET: " + date + " f7 f8 f9 " + src + " f11 " + dest +
         " f13 " + bytes1 + " f15 " + bytes2;
}

}  // namespace loomtest
