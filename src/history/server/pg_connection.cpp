/*
 * Runs statements and COPYs on a PostgreSQL server through libpq's asynchronous calls, so that a
 * silent server ends in an error after a set wait and not in a hang. Each call takes a deadline
 * from begin() and queues its message; settle() and waitForSocket() push it out and read what
 * comes in, and takeResults() gathers the answer into a PgResult, which owns the library's result.
 * A COPY goes through beginCopy(), putCopy() for each piece and endCopy(), in that order. After a
 * timeout the connection is closed, and begin() refuses whatever follows.
 */
#include "history/server/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "history/database_uri.h"
#include "output/text_hash.h"

namespace loom {

namespace {

// The client library's message on one line, without the passwords.
std::string oneLine(const char* message, const std::vector<std::string>& secrets) {
  std::string text = message != nullptr ? message : "";
  std::string out;
  // A run of line breaks and tabs is only remembered here and written as one blank before the next
  // character, so none is left at either end: "a\n\tb\n" becomes "a b".
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  if (out.empty()) out = "unknown error";
  return withoutSecrets(std::move(out), secrets);
}

// The URI as the client library takes it: its scheme in lower case (the
// library knows no other).
std::string clientUri(const std::string& uri) {
  std::string out = uri;
  if (isDatabaseUri(uri)) {
    const std::size_t schemeEnd = out.find("://");
    for (std::size_t i = 0; i < schemeEnd; ++i) {
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

// Keepalives for a connection that waits for a long statement: the first
// probe after a minute without traffic, then every 10 s, and the server
// given up after 6 unanswered ones. (Over a Unix socket they do nothing.)
constexpr std::pair<const char*, const char*> kKeepalives[] = {
    {"keepalives", "1"},
    {"keepalives_idle", "60"},
    {"keepalives_interval", "10"},
    {"keepalives_count", "6"},
};

// The largest unit that divides the wait evenly: 120000 gives "2 min", 90000 gives "90 s", 1500
// gives "1500 ms".
std::string durationText(std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  if (ms > 0 && ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  if (ms > 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

// --- PgResult ---------------------------------------------------------------

PgResult::~PgResult() { PQclear(result_); }

// Frees the result held so far and leaves `other` empty, so that each result is cleared once.
// Without the test, a self-assignment would free the result and then keep it.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

// An empty PgResult counts no rows, so a loop over them does nothing.
int PgResult::rows() const { return result_ != nullptr ? PQntuples(result_) : 0; }
int PgResult::columns() const { return result_ != nullptr ? PQnfields(result_) : 0; }

// The view points into the library's result and ends with it. A NULL looks like an empty value
// here; isNull() tells them apart.
std::string_view PgResult::text(int row, int column) const {
  if (PQgetisnull(result_, row, column)) return {};
  return {PQgetvalue(result_, row, column),
          static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

// Wants a result fetched with `binary` set, as it reads the value's raw bytes. A NULL has no bytes
// and gives 0.
double PgResult::binaryNumber(int row, int column) const {
  const std::string_view v = text(row, column);
  std::uint64_t n = 0;
  for (unsigned char c : v) n = n << 8 | c;  // network order
  switch (PQftype(result_, column)) {
    case 701: {  // double precision
      double d = 0;
      static_assert(sizeof d == sizeof n);
      std::memcpy(&d, &n, sizeof d);
      return d;
    }
    // Narrowed to the column's own width first, which brings the sign back: four bytes FF FF FF FB
    // are 4294967291 in `n` and -5 after the cast.
    case 21: return static_cast<double>(static_cast<std::int16_t>(n));
    case 23: return static_cast<double>(static_cast<std::int32_t>(n));
    case 20: return static_cast<double>(static_cast<std::int64_t>(n));
    default: return 0;
  }
}

bool PgResult::isBytes(int column) const {
  constexpr Oid kByteaOid = 17;
  return PQftype(result_, column) == kByteaOid;
}

// --- PgConnection -----------------------------------------------------------

std::vector<std::pair<std::string, std::string>> connectionParameters(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(clientUri(uri).c_str(), &error);
  if (options == nullptr) {
    // The parser may leave `error` null when memory ran out. The text is copied into `reason`
    // before it is freed.
    const std::string reason =
        oneLine(error != nullptr ? error : "out of memory", uriSecrets(uri));
    PQfreemem(error);
    throw HistoryError("history database " + shownDatabaseName(uri) + ": cannot connect: " +
                       reason);
  }
  std::vector<std::pair<std::string, std::string>> params;
  // Set by the user: in the URI (an empty value counts as none, as for the
  // library) or in the environment.
  const auto given = [&](std::string_view keyword) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (keyword != o->keyword) continue;
      if (o->val != nullptr && *o->val != '\0') return true;
      // PQconninfoParse fills in only what the URI says, so the environment has to be asked here.
      const char* env = o->envvar != nullptr ? std::getenv(o->envvar) : nullptr;
      return env != nullptr && *env != '\0';
    }
    return false;
  };
  const std::string connectTimeout = std::to_string(kConnectTimeout);
  // Left out when the user set it: a value from the URI is added by the loop below, one from the
  // environment is picked up by the library itself.
  if (!given("connect_timeout")) params.emplace_back("connect_timeout", connectTimeout);
  for (const auto& [keyword, value] : kKeepalives) {
    if (!given(keyword)) params.emplace_back(keyword, value);
  }
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && *o->val != '\0') params.emplace_back(o->keyword, o->val);
  }
  // `params` holds copies of the strings, so the options can go.
  PQconninfoFree(options);
  return params;
}

PgConnection::PgConnection(const std::string& uri, std::chrono::milliseconds statementWait)
    : shown_(shownDatabaseName(uri)), secrets_(uriSecrets(uri)), statementWait_(statementWait) {
  const std::vector<std::pair<std::string, std::string>> params = connectionParameters(uri);
  // These point into the strings of `params`, which has to stay unchanged until the connection is
  // made.
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : params) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  // The library finds the end of both lists by a null pointer.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  // This call blocks, and connect_timeout bounds it, not statementWait_. The 0 has a dbname taken
  // as a plain name and not as another connection string.
  conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
  if (conn_ == nullptr) {
    throw HistoryError("history database " + shown_ + ": cannot connect: out of memory");
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    const std::string reason = oneLine(PQerrorMessage(conn_), secrets_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw HistoryError("history database " + shown_ + ": cannot connect: " + reason);
  }
  // exec() may time out in here, and timedOut() then has closed the connection and set conn_ to
  // null; hence the test before the second PQfinish.
  try {
    // Every wait for the server is a poll() with a deadline; nothing
    // blocks inside the library.
    if (PQsetnonblocking(conn_, 1) != 0) fail("cannot connect");
    // The server's notices are for an interactive user, not for the run's
    // standard error.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Doubles in their shortest exact form also from servers older than
    // 12, whose default drops the last digits; bytea in hex.
    exec("SET extra_float_digits = 3; SET bytea_output = 'hex'", "cannot set up the session");
  } catch (...) {
    // No destructor runs for a connection that was never made.
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
}

PgConnection::~PgConnection() {
  // An open transaction that was not committed is rolled back by the
  // server when the connection ends.
  if (conn_ != nullptr) PQfinish(conn_);
}

void PgConnection::fail(std::string_view what, pg_result* result) const {
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  // A failure without a result, such as a send that was refused, has its message on the
  // connection.
  if (message == nullptr || *message == '\0') message = PQerrorMessage(conn_);
  throw HistoryError("history database " + shown_ + ": " + std::string(what) + ": " +
                     oneLine(message, secrets_));
}

PgConnection::Deadline PgConnection::begin(std::string_view what) const {
  if (conn_ == nullptr) {
    throw HistoryError("history database " + shown_ + ": " + std::string(what) +
                       ": the connection was given up when the server stopped answering");
  }
  // Every call gets the full wait anew. For a COPY that means each piece, so a long one may take
  // far more than statementWait_ as long as the server keeps up.
  return std::chrono::steady_clock::now() + statementWait_;
}

void PgConnection::timedOut(std::string_view what) {
  // The connection is in the middle of a statement and of no further use.
  PQfinish(conn_);
  // Null tells begin() to refuse later calls and the destructor that there is nothing left to
  // close.
  conn_ = nullptr;
  throw HistoryError("history database " + shown_ + ": " + std::string(what) +
                     ": timeout: no answer from the server in " + durationText(statementWait_));
}

void PgConnection::waitForSocket(Deadline deadline, std::string_view what, bool forWrite) {
  const int fd = PQsocket(conn_);
  if (fd < 0) fail(what);
  for (;;) {
    // Rounded up: with 0.4 ms left, rounding down would give 0 and a timeout before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) timedOut(what);
    // Reading is watched also while writing: a server that is itself stuck sending would otherwise
    // never take our data.
    pollfd p{fd, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
    // poll() takes an int, so a longer wait is cut and the loop goes round again. It also does so
    // after a signal, with the time left worked out afresh.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) {
      // Kept at once, as building the message may change errno.
      const int err = errno;
      throw HistoryError("history database " + shown_ + ": " + std::string(what) +
                             ": cannot wait for the server: " + std::strerror(err),
                         err);
    }
  }
}

void PgConnection::settle(Deadline deadline, std::string_view what, bool forResult) {
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed < 0) fail(what);
    // PQflush gives 0 when everything is sent and 1 when some is left. Without `forResult` sending
    // is enough; with it, a whole result must have arrived, so that PQgetResult does not block.
    if (flushed == 0 && (!forResult || !PQisBusy(conn_))) return;
    waitForSocket(deadline, what, flushed == 1);
    // Also while sending: input left unread would make poll() return at once, over and over.
    if (PQconsumeInput(conn_) == 0) fail(what);
  }
}

// Keeps the last result, or the first failed one with its message, as a string given to exec() may
// hold several statements.
PgResult PgConnection::takeResults(Deadline deadline, std::string_view what) {
  PgResult kept;
  bool failed = false;
  for (;;) {
    settle(deadline, what, true);
    pg_result* raw = PQgetResult(conn_);
    // Null marks the end of the statement; the library takes no new one before it was seen.
    if (raw == nullptr) break;
    const ExecStatusType status = PQresultStatus(raw);
    if (failed) {
      PQclear(raw);
    } else {
      kept = PgResult(raw);
      failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
    }
    // As the library's own synchronous calls: COPY hands over here.
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
        PQstatus(conn_) == CONNECTION_BAD) {
      // During a COPY, PQgetResult would hand out the same status again and again and never the
      // null that ends the loop.
      break;
    }
  }
  return kept;
}

PgResult PgConnection::exec(const std::string& sql, std::string_view what) {
  const Deadline deadline = begin(what);
  // Only queues the text; the waiting is done in takeResults().
  if (PQsendQuery(conn_, sql.c_str()) == 0) fail(what);
  PgResult r = takeResults(deadline, what);
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(what, r.get());
  return r;
}

PgResult PgConnection::query(const std::string& sql, std::span<const PgParam> params,
                             std::string_view what, bool binary) {
  const Deadline deadline = begin(what);
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<std::string> numbers;  // text parameters need their end
  // `values` points into these strings. If the vector grew, short strings would move with their
  // characters and leave those pointers dangling.
  numbers.reserve(params.size());
  for (const PgParam& p : params) {
    if (p.bytes) {
      // The library takes a null pointer for an SQL NULL, so an empty value without data is sent
      // as "" with length 0.
      values.push_back(p.value.data() != nullptr ? p.value.data() : "");
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(1);
    } else {
      numbers.emplace_back(p.value);
      values.push_back(numbers.back().c_str());
      // The length of a text parameter is ignored; it ends at its zero byte.
      lengths.push_back(0);
      formats.push_back(0);
    }
  }
  // No parameter types are given: the server infers them from the statement.
  if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                        values.data(), lengths.data(), formats.data(), binary ? 1 : 0) == 0) {
    fail(what);
  }
  PgResult r = takeResults(deadline, what);
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(what, r.get());
  return r;
}

void PgConnection::beginCopy(const std::string& copySql, std::string_view what) {
  // Kept for the messages of putCopy() and endCopy(), which take no text of their own.
  copyWhat_ = what;
  const Deadline deadline = begin(what);
  if (PQsendQuery(conn_, copySql.c_str()) == 0) fail(what);
  PgResult r = takeResults(deadline, what);
  // Only this status means that the server now waits for rows.
  if (PQresultStatus(r.get()) != PGRES_COPY_IN) fail(what, r.get());
}

void PgConnection::putCopy(std::string_view data) {
  if (data.empty()) return;
  const Deadline deadline = begin(copyWhat_);
  int queued = PQputCopyData(conn_, data.data(), static_cast<int>(data.size()));
  if (queued == 0) {
    // No room before what is queued has gone.
    settle(deadline, copyWhat_, false);
    // One more try after the queue was sent; a second 0 counts as a failure below.
    queued = PQputCopyData(conn_, data.data(), static_cast<int>(data.size()));
  }
  if (queued != 1) fail(copyWhat_);
  // Sent before the next piece, so that no more than a piece waits in
  // memory.
  settle(deadline, copyWhat_, false);
}

void PgConnection::endCopy() {
  const Deadline deadline = begin(copyWhat_);
  // The null means a normal end; a text here would make the server fail the COPY with it.
  int queued = PQputCopyEnd(conn_, nullptr);
  if (queued == 0) {
    settle(deadline, copyWhat_, false);
    queued = PQputCopyEnd(conn_, nullptr);
  }
  if (queued != 1) fail(copyWhat_);
  // The server's verdict on the whole COPY comes only now, so bad rows sent earlier may first show
  // here.
  PgResult r = takeResults(deadline, copyWhat_);
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(copyWhat_, r.get());
}

// Decodes either text form of a bytea value, told apart by the "\x" in front.
std::string bytesOfText(std::string_view text) {
  std::string out;
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  if (text.starts_with("\\x")) {
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      // Two digits make a byte: "4a" is 4 * 16 + 10 = 74, the letter J.
      out.push_back(static_cast<char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
    }
    return out;
  }
  // The escape form: "\\" and "\ooo", everything else as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Tested before the octal form, which also starts with a backslash.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size()) {
      // Three octal digits: "\101" is 1 * 64 + 0 * 8 + 1 = 65, the letter A.
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The server's lock keys are signed, so hashes in the upper half come out negative; only equality
// matters.
std::int64_t advisoryLockKey(std::string_view text) {
  // FNV-1a: a collision only makes two routers wait for each other.
  return static_cast<std::int64_t>(fnv1a64(text));
}

}  // namespace loom
