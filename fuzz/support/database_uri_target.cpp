// The database URI rules: a name that is no URI is shown as it is; a URI
// built of a user, a password, a host and a "password=" parameter is shown
// exactly with both masked, in the arguments never longer than written,
// and a message quoting its passwords keeps none of them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "history/database_uri.h"

namespace loomfuzz {

namespace {

// The input's pieces between NUL bytes; the last one runs to the end.
std::vector<std::string> piecesOf(std::string_view text, std::size_t count) {
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    pieces.emplace_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  pieces.emplace_back(text);
  pieces.resize(count);
  return pieces;
}

std::string without(std::string text, std::string_view forbidden) {
  std::erase_if(text, [forbidden](char c) { return forbidden.find(c) != forbidden.npos; });
  return text;
}

void checkAnyName(std::string_view name) {
  const std::string shown = loom::shownDatabaseName(name);
  const std::string inArguments = loom::shownInArguments(name);
  const std::vector<std::string> secrets = loom::uriSecrets(name);
  LOOMFUZZ_CHECK(inArguments.size() <= name.size());
  LOOMFUZZ_CHECK(loom::isDatabaseUri(shown) == loom::isDatabaseUri(name));
  if (!loom::isDatabaseUri(name)) {
    LOOMFUZZ_CHECK(shown == name);
    LOOMFUZZ_CHECK(inArguments == name);
    LOOMFUZZ_CHECK(secrets.empty());
  }
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    LOOMFUZZ_CHECK(!secrets[i].empty());
    if (i > 0) LOOMFUZZ_CHECK(secrets[i - 1].size() >= secrets[i].size());
    LOOMFUZZ_CHECK(std::count(secrets.begin(), secrets.end(), secrets[i]) == 1);
  }
  (void)loom::withoutSecrets(std::string(name), secrets);
}

}  // namespace

int databaseUri(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkAnyName(text);

  // A URI of known parts: a user and a host of plain characters, a
  // password without '@' or '/', a parameter value without '&'.
  const std::vector<std::string> p = piecesOf(text, 4);
  const std::string user = without(p[0], "@/:?&=#[],");
  const std::string password = without(p[1], "@/");
  const std::string host = without(p[2], "@/:?&=#[],");
  const std::string parameter = without(p[3], "&");
  const auto uri = [&](std::string_view first, std::string_view second) {
    return "postgresql://" + user + ":" + std::string(first) + "@" + host +
           "/traffic?sslmode=require&password=" + std::string(second) + "&application_name=x";
  };
  const std::string name = uri(password, parameter);
  checkAnyName(name);
  LOOMFUZZ_CHECK(loom::shownDatabaseName(name) == uri("***", "***"));
  const auto stars = [](const std::string& secret) {
    return std::string(std::min<std::size_t>(secret.size(), 3), '*');
  };
  LOOMFUZZ_CHECK(loom::shownInArguments(name) == uri(stars(password), stars(parameter)));
  const std::vector<std::string> secrets = loom::uriSecrets(name);
  for (const std::string* secret : {&password, &parameter}) {
    if (secret->empty()) continue;
    LOOMFUZZ_CHECK(std::find(secrets.begin(), secrets.end(), *secret) != secrets.end());
  }
  // A message of the client library that quotes the passwords, as written
  // or decoded, shows none of them. ('*' is the mask's own character.)
  if (std::none_of(secrets.begin(), secrets.end(),
                   [](const std::string& s) { return s.find('*') != std::string::npos; })) {
    std::string message = "could not connect to " + name + ":";
    for (const std::string& s : secrets) message += " " + s;
    const std::string cleaned = loom::withoutSecrets(message, secrets);
    for (const std::string& s : secrets) {
      LOOMFUZZ_CHECK(cleaned.find(s) == std::string::npos);
    }
  }
  return 0;
}

}  // namespace loomfuzz
