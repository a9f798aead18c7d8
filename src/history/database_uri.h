#pragma once
// HISTORY_DATABASE names either an SQLite file or, as a connection URI, a
// PostgreSQL database shared by many routers and machines. The URI may hold
// a password; everything the programs show (run log, messages, the history
// reports) names the database by its shown form, with the password masked.

#include <string>
#include <string_view>

namespace loom {

// True for "postgresql://..." and "postgres://..." (the scheme in any case).
bool isDatabaseUri(std::string_view name);

// The name as it may be shown: a URI with the password of its user part
// and of a "password=" parameter replaced by "***"; any other name as it is.
std::string shownDatabaseName(std::string_view name);

// The password a URI carries (user part first, else a "password="
// parameter), percent-decoded; empty when it has none.
std::string uriPassword(std::string_view name);

// `text` with every occurrence of `secret` replaced by "***" (nothing done
// for an empty secret): for messages of the client library, which may
// quote parts of the connection string.
std::string withoutSecret(std::string text, std::string_view secret);

}  // namespace loom
