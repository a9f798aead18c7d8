// The database's name as the programs show it: a URI's password masked,
// wherever it is written, and the password found for messages to hide.
#include <gtest/gtest.h>

#include "history/database_uri.h"

namespace {

TEST(DatabaseUri, PasswordsAreMaskedAndFound) {
  struct Case {
    const char* name;
    bool uri;
    const char* shown;
    const char* password;
  } cases[] = {
      {"/var/lib/loom/history.db", false, "/var/lib/loom/history.db", ""},
      {"postgresql.db", false, "postgresql.db", ""},
      {"postgresql://db.example/traffic", true, "postgresql://db.example/traffic", ""},
      {"postgresql://loom@db.example/traffic", true, "postgresql://loom@db.example/traffic", ""},
      {"postgresql://loom:s3cret@db.example:5433/traffic?sslmode=verify-full", true,
       "postgresql://loom:***@db.example:5433/traffic?sslmode=verify-full", "s3cret"},
      {"POSTGRES://loom:s3cret@db", true, "POSTGRES://loom:***@db", "s3cret"},
      // An '@' in the password ends the user part only at the last one.
      {"postgres://loom:a@b@db/traffic", true, "postgres://loom:***@db/traffic", "a@b"},
      {"postgresql://loom:p%40ss@db/traffic", true, "postgresql://loom:***@db/traffic", "p@ss"},
      {"postgresql://loom:@db/traffic", true, "postgresql://loom:***@db/traffic", ""},
      {"postgresql:///traffic?host=/run/pg&user=loom&password=s3cret", true,
       "postgresql:///traffic?host=/run/pg&user=loom&password=***", "s3cret"},
      {"postgresql://db/traffic?PASSWORD=s3cret&sslmode=require#x", true,
       "postgresql://db/traffic?PASSWORD=***&sslmode=require#x", "s3cret"},
      {"postgresql://u:one@db/t?password=two", true, "postgresql://u:***@db/t?password=***", "one"},
      // A '@' after the host part is no user part.
      {"postgresql://db/t?application_name=a:b@c", true, "postgresql://db/t?application_name=a:b@c",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loom::isDatabaseUri(c.name), c.uri);
    EXPECT_EQ(loom::shownDatabaseName(c.name), c.shown);
    EXPECT_EQ(loom::uriPassword(c.name), c.password);
  }
}

TEST(DatabaseUri, ASecretIsTakenOutOfEveryMessage) {
  EXPECT_EQ(loom::withoutSecret("x s3cret y s3cret", "s3cret"), "x *** y ***");
  EXPECT_EQ(loom::withoutSecret("nothing here", "s3cret"), "nothing here");
  EXPECT_EQ(loom::withoutSecret("no secret", ""), "no secret");
  // A secret that holds the mask does not loop.
  EXPECT_EQ(loom::withoutSecret("a**b", "*"), "a******b");
}

}  // namespace
