#pragma once
// HISTORY_DATABASE names either an SQLite file or, as a connection URI, a
// PostgreSQL database shared by many routers and machines. The URI may hold
// a password; everything the programs show (run log, messages, the history
// reports, the arguments `ps` lists) names the database by its shown form,
// with the password masked.
//
// A URI is split the way the client library splits it: the user part ends
// at the first '@' before any '/' (a password may hold '?', '#' and ':'),
// the hosts end at '/' or '?', the parameters are split at '&', and a value
// runs to the next '&' ('#' begins nothing). What looks like a password to
// a reader is masked even where the library would reject the URI or read it
// otherwise: a user part's password through its last '@' before the hosts
// end, and a "password=" parameter in any case, percent-encoded or not, also
// after a second '?'.

#include <string>
#include <string_view>
#include <vector>

namespace loom {

// True for "postgresql://..." and "postgres://..." (the scheme in any case).
bool isDatabaseUri(std::string_view name);

// The name as it may be shown: a URI with each password (of its user part
// and of every "password=" parameter) replaced by "***"; any other name as
// it is.
std::string shownDatabaseName(std::string_view name);

// The name as the program's own arguments may show it to `ps`, where it
// cannot grow: each password replaced by as many '*' as it has characters,
// up to three. Never longer than `name`; any other name as it is.
std::string shownInArguments(std::string_view name);

// Every form in which the URI's passwords may appear in a message of the
// client library: each password as written and percent-decoded, without
// empty ones or repeats, the longest first. Empty for any other name.
std::vector<std::string> uriSecrets(std::string_view name);

// `text` with every occurrence of `secret` replaced by "***" (nothing done
// for an empty secret): for messages of the client library, which may
// quote parts of the connection string.
std::string withoutSecret(std::string text, std::string_view secret);

// `text` without any of `secrets` (see uriSecrets), the longest first.
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace loom
