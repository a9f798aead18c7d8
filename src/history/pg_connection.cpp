/*
 * Wraps libpq so that a failed connect, statement or COPY becomes a HistoryError whose message has
 * the password taken out. PgResult owns one result and PgConnection one connection. Plain
 * statements go through exec, those with parameters through query, and bulk rows through
 * beginCopy, putCopy and endCopy, in that order. The appendCopy functions build the field texts of
 * such a COPY stream, and bytesOfText turns bytea text back into bytes.
 */
#include "history/pg_connection.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "history/database_uri.h"

namespace loom {

namespace {

// The client library's message on one line, without the password.
std::string oneLine(const char* message, std::string_view password) {
  std::string text = message != nullptr ? message : "";
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      space = true;
      continue;
    }
    // A run of line ends and tabs becomes one space, and none is written at the start or the end:
    // "a\n\tb\n" gives "a b".
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  if (out.empty()) out = "unknown error";
  return withoutSecret(std::move(out), password);
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// --- PgResult ---------------------------------------------------------------

PgResult::~PgResult() { PQclear(result_); }

// Frees the result held so far, then takes over the other's. The other is left with null, on which
// its destructor's PQclear does nothing, so no result is freed twice.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

int PgResult::rows() const { return result_ != nullptr ? PQntuples(result_) : 0; }
int PgResult::columns() const { return result_ != nullptr ? PQnfields(result_) : 0; }

// The view points into the result and is valid only as long as that lives. SQL null and an empty
// value both give an empty view; isNull tells them apart.
std::string_view PgResult::text(int row, int column) const {
  if (PQgetisnull(result_, row, column)) return {};
  return {PQgetvalue(result_, row, column),
          static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

// Meant for results that query fetched with `binary` set. The bytes are gathered into 64 bits and
// then cut to the column's own width, which brings the sign back: FF FE in a 16-bit column is
// first 65534, then -2. A null has no bytes and gives 0, as does a column of another type.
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

PgConnection::PgConnection(const std::string& uri)
    : shown_(shownDatabaseName(uri)), password_(uriPassword(uri)) {
  conn_ = PQconnectdb(uri.c_str());
  if (conn_ == nullptr) {
    throw HistoryError("history database " + shown_ + ": cannot connect: out of memory");
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The reason is copied before PQfinish, which frees the connection that the message belongs
    // to.
    const std::string reason = oneLine(PQerrorMessage(conn_), password_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw HistoryError("history database " + shown_ + ": cannot connect: " + reason);
  }
  // The server's notices are for an interactive user, not for the run's
  // standard error.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  // Doubles in their shortest exact form also from servers older than 12,
  // whose default drops the last digits; bytea in hex.
  exec("SET extra_float_digits = 3; SET bytea_output = 'hex'", "cannot set up the session");
}

PgConnection::~PgConnection() {
  // An open transaction that was not committed is rolled back by the
  // server when the connection ends.
  if (conn_ != nullptr) PQfinish(conn_);
}

// Prefers the message of the result and falls back on the connection's when there is no result or
// its message is empty, as when libpq could not make a result at all.
void PgConnection::fail(std::string_view what, pg_result* result) const {
  const char* message = result != nullptr ? PQresultErrorMessage(result) : nullptr;
  if (message == nullptr || *message == '\0') message = PQerrorMessage(conn_);
  throw HistoryError("history database " + shown_ + ": " + std::string(what) + ": " +
                     oneLine(message, password_));
}

PgResult PgConnection::exec(const std::string& sql, std::string_view what) {
  PgResult r(PQexec(conn_, sql.c_str()));
  // A null result needs no test of its own: PQresultStatus reports it as a fatal error, and fail
  // then uses the connection's message.
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(what, r.get());
  return r;
}

PgResult PgConnection::query(const std::string& sql, std::span<const PgParam> params,
                             std::string_view what, bool binary) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<std::string> numbers;  // text parameters need their end
  // The reserve is needed for correctness, not just speed: `values` points into these strings, and
  // a short string keeps its text inside the object, so a reallocation would leave those pointers
  // dangling.
  numbers.reserve(params.size());
  for (const PgParam& p : params) {
    if (p.bytes) {
      // libpq takes a null pointer as SQL NULL, so an empty byte value gets a pointer to "" with
      // length 0 instead.
      values.push_back(p.value.data() != nullptr ? p.value.data() : "");
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(1);
    } else {
      numbers.emplace_back(p.value);
      values.push_back(numbers.back().c_str());
      // The length is ignored for text parameters, which end at their zero byte.
      lengths.push_back(0);
      formats.push_back(0);
    }
  }
  // No parameter types are passed, so the server infers them from the statement.
  PgResult r(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                          values.data(), lengths.data(), formats.data(), binary ? 1 : 0));
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(what, r.get());
  return r;
}

void PgConnection::beginCopy(const std::string& copySql, std::string_view what) {
  // Remembered for putCopy and endCopy, whose errors name the same action.
  copyWhat_ = what;
  PgResult r(PQexec(conn_, copySql.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COPY_IN) fail(what, r.get());
}

void PgConnection::putCopy(std::string_view data) {
  // An empty piece adds nothing to the stream, so the call is spared.
  if (data.empty()) return;
  if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) fail(copyWhat_);
}

void PgConnection::endCopy() {
  if (PQputCopyEnd(conn_, nullptr) != 1) fail(copyWhat_);
  bool failed = false;
  std::string message;
  // Results must be read until PQgetResult returns null, or the connection would not take the next
  // command. So a failure is only noted here, the first one's message kept, and thrown after the
  // loop.
  while (pg_result* raw = PQgetResult(conn_)) {
    PgResult r(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failed) {
      failed = true;
      message = oneLine(PQresultErrorMessage(raw), password_);
    }
  }
  if (failed) throw HistoryError("history database " + shown_ + ": " + copyWhat_ + ": " + message);
}

// --- COPY fields ------------------------------------------------------------

void appendCopyBytes(std::string& out, std::string_view bytes) {
  // bytea's hex form, its backslash doubled for COPY.
  out.append("\\\\x");
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
}

// In COPY's text format a tab ends a field and a line end ends a row, so both are escaped.
// Doubling the backslash also keeps a text of "\N" from being read as the default null mark.
void appendCopyText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default: out.push_back(c);
    }
  }
}

void appendCopyNumber(std::string& out, double value) {
  if (std::isinf(value)) {
    out.append(value > 0 ? "Infinity" : "-Infinity");
    return;
  }
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // no digits are lost on the way to the server.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

void appendCopyInteger(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

std::string bytesOfText(std::string_view text) {
  std::string out;
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  // The hex form: "\x4142" gives 0x41 0x42, the bytes "AB". Digits are taken in pairs, and a
  // single one at the end is left out.
  if (text.starts_with("\\x")) {
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      out.push_back(static_cast<char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
    }
    return out;
  }
  // The escape form: "\\" and "\ooo", everything else as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size()) {
      // Three octal digits make one byte: "\101" gives 1 * 64 + 0 * 8 + 1 = 65, an "A". The loop's
      // own step passes the backslash, and i += 3 the digits.
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::int64_t advisoryLockKey(std::string_view text) {
  // FNV-1a: a collision only makes two routers wait for each other.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // The same 64 bits are read as signed, because PostgreSQL's advisory lock keys are of type
  // bigint; half of the hashes thus come out negative.
  return static_cast<std::int64_t>(h);
}

}  // namespace loom
