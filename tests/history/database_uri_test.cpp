// The database's name as the programs show it: a URI's passwords masked,
// wherever it is written, and the passwords found for messages to hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/database_uri.h"

namespace {

using namespace std::string_literals;

TEST(DatabaseUri, PasswordsAreMaskedAndFound) {
  struct Case {
    std::string name;
    bool uri;
    std::string shown;      // shownDatabaseName
    std::string arguments;  // shownInArguments
    std::vector<std::string> secrets;
  } cases[] = {
      {"/var/lib/loom/history.db", false, "/var/lib/loom/history.db", "/var/lib/loom/history.db",
       {}},
      {"postgresql.db", false, "postgresql.db", "postgresql.db", {}},
      {"/srv/a:b@c?password=x", false, "/srv/a:b@c?password=x", "/srv/a:b@c?password=x", {}},
      {"postgresql://db.example/traffic", true, "postgresql://db.example/traffic",
       "postgresql://db.example/traffic", {}},
      {"postgresql://loom@db.example/traffic", true, "postgresql://loom@db.example/traffic",
       "postgresql://loom@db.example/traffic", {}},
      {"postgresql://loom:s3cret@db.example:5433/traffic?sslmode=verify-full", true,
       "postgresql://loom:***@db.example:5433/traffic?sslmode=verify-full",
       "postgresql://loom:***@db.example:5433/traffic?sslmode=verify-full", {"s3cret"}},
      {"POSTGRES://loom:s3cret@db", true, "POSTGRES://loom:***@db", "POSTGRES://loom:***@db",
       {"s3cret"}},
      // The client library ends the password at the first '@'; one meant to
      // be part of it is masked too.
      {"postgres://loom:a@b@db/traffic", true, "postgres://loom:***@db/traffic",
       "postgres://loom:***@db/traffic", {"a@b", "a"}},
      {"postgresql://loom:p%40ss@db/traffic", true, "postgresql://loom:***@db/traffic",
       "postgresql://loom:***@db/traffic", {"p%40ss", "p@ss"}},
      // '?', '#' and ':' belong to the password up to its '@'.
      {"postgresql://loom:pa?ss@db/traffic", true, "postgresql://loom:***@db/traffic",
       "postgresql://loom:***@db/traffic", {"pa?ss"}},
      {"postgresql://loom:pa#ss@db/traffic", true, "postgresql://loom:***@db/traffic",
       "postgresql://loom:***@db/traffic", {"pa#ss"}},
      {"postgresql://loom:a?b#c:d@db", true, "postgresql://loom:***@db",
       "postgresql://loom:***@db", {"a?b#c:d"}},
      // Nothing to hide in an empty password, and nothing for `ps` to grow.
      {"postgresql://loom:@db/traffic", true, "postgresql://loom:***@db/traffic",
       "postgresql://loom:@db/traffic", {}},
      // Short passwords: `ps` gets as many '*' as fit.
      {"postgresql://u:ab@db/traffic", true, "postgresql://u:***@db/traffic",
       "postgresql://u:**@db/traffic", {"ab"}},
      {"postgresql://u:x@db", true, "postgresql://u:***@db", "postgresql://u:*@db", {"x"}},
      {"postgresql://db/t?password=ab", true, "postgresql://db/t?password=***",
       "postgresql://db/t?password=**", {"ab"}},
      // "%00" and broken escapes, which the library quotes as written.
      {"postgresql://u:ab%00cd@db/t", true, "postgresql://u:***@db/t",
       "postgresql://u:***@db/t", {"ab%00cd", "ab\0cd"s}},
      {"postgresql://u:ab%zzcd@db/t", true, "postgresql://u:***@db/t",
       "postgresql://u:***@db/t", {"ab%zzcd"}},
      {"postgresql:///traffic?host=/run/pg&user=loom&password=s3cret", true,
       "postgresql:///traffic?host=/run/pg&user=loom&password=***",
       "postgresql:///traffic?host=/run/pg&user=loom&password=***", {"s3cret"}},
      // A parameter's value runs to the next '&': '#' ends nothing.
      {"postgresql://db/traffic?PASSWORD=s3cret&sslmode=require#x", true,
       "postgresql://db/traffic?PASSWORD=***&sslmode=require#x",
       "postgresql://db/traffic?PASSWORD=***&sslmode=require#x", {"s3cret"}},
      {"postgresql://db/t?password=s3#cret&sslmode=require", true,
       "postgresql://db/t?password=***&sslmode=require",
       "postgresql://db/t?password=***&sslmode=require", {"s3#cret"}},
      {"postgresql://db/t?password=a=b%21", true, "postgresql://db/t?password=***",
       "postgresql://db/t?password=***", {"a=b%21", "a=b!"}},
      // The keyword percent-encoded, and a second '?'.
      {"postgresql://db/t?pass%77ord=s3cret", true, "postgresql://db/t?pass%77ord=***",
       "postgresql://db/t?pass%77ord=***", {"s3cret"}},
      {"postgresql://db/t?sslmode=require?password=s3cret&user=u", true,
       "postgresql://db/t?sslmode=require?password=***&user=u",
       "postgresql://db/t?sslmode=require?password=***&user=u", {"s3cret"}},
      {"postgresql://db/t?password=one?password=two", true, "postgresql://db/t?password=***",
       "postgresql://db/t?password=***", {"one?password=two"}},
      {"postgresql://db?password=s3cret", true, "postgresql://db?password=***",
       "postgresql://db?password=***", {"s3cret"}},
      {"postgresql://u:one@db/t?password=two", true, "postgresql://u:***@db/t?password=***",
       "postgresql://u:***@db/t?password=***", {"one", "two"}},
      // A '@' after the hosts' '/' is no user part.
      {"postgresql://db/t?application_name=a:b@c", true,
       "postgresql://db/t?application_name=a:b@c", "postgresql://db/t?application_name=a:b@c",
       {}},
      // Without a '/', the library reads up to the '@' as the user part.
      {"postgresql://db?application_name=a:b@c", true,
       "postgresql://db?application_name=a:***@c", "postgresql://db?application_name=a:*@c",
       {"b"}},
      // Hosts in brackets, several hosts, and a '[' the library rejects.
      {"postgresql://u:pw1@[::1]:5432/t?password=pw2", true,
       "postgresql://u:***@[::1]:5432/t?password=***",
       "postgresql://u:***@[::1]:5432/t?password=***", {"pw1", "pw2"}},
      {"postgresql://u:pw1@h1:5432,[::1]:5433,h3?password=pw2", true,
       "postgresql://u:***@h1:5432,[::1]:5433,h3?password=***",
       "postgresql://u:***@h1:5432,[::1]:5433,h3?password=***", {"pw1", "pw2"}},
      {"postgresql://[::1?password=s3cret", true, "postgresql://[::1?password=***",
       "postgresql://[::1?password=***", {"s3cret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loom::isDatabaseUri(c.name), c.uri);
    EXPECT_EQ(loom::shownDatabaseName(c.name), c.shown);
    EXPECT_EQ(loom::shownInArguments(c.name), c.arguments);
    EXPECT_LE(loom::shownInArguments(c.name).size(), c.name.size());
    std::vector<std::string> secrets = loom::uriSecrets(c.name);
    // The longest first, so that a shorter one does not break it up.
    EXPECT_TRUE(std::is_sorted(secrets.begin(), secrets.end(),
                               [](const std::string& a, const std::string& b) {
                                 return a.size() > b.size();
                               }));
    std::vector<std::string> expected = c.secrets;
    std::sort(secrets.begin(), secrets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(secrets, expected);
  }
}

TEST(DatabaseUri, ASecretIsTakenOutOfEveryMessage) {
  EXPECT_EQ(loom::withoutSecret("x s3cret y s3cret", "s3cret"), "x *** y ***");
  EXPECT_EQ(loom::withoutSecret("nothing here", "s3cret"), "nothing here");
  EXPECT_EQ(loom::withoutSecret("no secret", ""), "no secret");
  // A secret that holds the mask does not loop.
  EXPECT_EQ(loom::withoutSecret("a**b", "*"), "a******b");
  // Every form of every password; the longer one first, whole.
  const std::vector<std::string> secrets =
      loom::uriSecrets("postgresql://u:a%40b@db/t?password=c%00d");
  EXPECT_EQ(loom::withoutSecrets("\"a%40b\" a@b \"c%00d\" c"s + '\0' + "d", secrets),
            "\"***\" *** \"***\" ***");
  EXPECT_EQ(loom::withoutSecrets("x a@b y a", loom::uriSecrets("postgres://u:a@b@db/t")),
            "x *** y ***");
}

}  // namespace
