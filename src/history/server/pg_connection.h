#pragma once
// A thin owner of one PostgreSQL connection (libpq) to a shared history
// database, for the run that writes it and the tool that reads it. Every
// failure is one HistoryError naming the database by its shown name (the
// password masked) and, for a failed connection, the client library's
// reason, which names the host or socket.
//
// No wait is unbounded: a server that takes a connection and never answers,
// or stops answering in the middle, ends in a HistoryError like any other
// failure. Connecting waits up to the URI's connect_timeout (by default
// kConnectTimeout, per address tried); each statement, and each piece of a
// COPY, waits up to the connection's statement wait for the server.
//
// Router names, keys and services are the log's bytes, which need not be
// valid text; the server keeps them as bytea so that they come back byte
// for byte and sort byte by byte, as in the embedded database.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history_error.h"

struct pg_conn;
struct pg_result;

namespace loom {

// One query result, freed with it.
class PgResult {
 public:
  explicit PgResult(pg_result* result = nullptr) : result_(result) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int rows() const;
  int columns() const;
  // The value in the server's text form; empty for NULL.
  std::string_view text(int row, int column) const;
  bool isNull(int row, int column) const;
  // True when the column is of type bytea (its text form is "\x" and hex).
  bool isBytes(int column) const;
  // Of a result in binary form: a text or bytea value's bytes, and a
  // number of type integer, bigint, smallint or double precision.
  std::string_view bytes(int row, int column) const { return text(row, column); }
  double binaryNumber(int row, int column) const;
  pg_result* get() const { return result_; }

 private:
  pg_result* result_;
};

// A parameter: a byte string sent as it is (for bytea and text columns),
// or, with `bytes` false, a value in its text form (a number or an array
// literal: the server reads it as the type the statement gives it).
struct PgParam {
  std::string_view value;
  bool bytes = true;
};

// The connect wait of a URI that sets none (libpq's connect_timeout, in
// seconds): a server a few hops away answers in well under a second.
inline constexpr int kConnectTimeout = 10;

// How long one statement may go without its result. Longer than any
// statement of a run may take: the longest is the wait for another run of
// the same router (kServerRouterWait, 10 minutes), which the server ends.
inline constexpr std::chrono::milliseconds kStatementWait = std::chrono::minutes(15);

// The parameters a connection to `uri` is made with, as keyword and value:
// those the URI sets, as the client library reads it, and for those that
// neither the URI nor the environment (PGCONNECT_TIMEOUT) sets, a
// connect_timeout of kConnectTimeout and TCP keepalives that find a server
// gone from the network in about two minutes. Throws HistoryError for a
// URI the client library rejects.
std::vector<std::pair<std::string, std::string>> connectionParameters(const std::string& uri);

class PgConnection {
 public:
  // Connects with the URI; throws HistoryError when the server cannot be
  // reached or refuses the login, or does not answer within the connect
  // wait. Every statement waits up to `statementWait` for the server.
  explicit PgConnection(const std::string& uri,
                        std::chrono::milliseconds statementWait = kStatementWait);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // The URI with its password masked, for messages.
  const std::string& shown() const { return shown_; }

  // Runs statements without parameters (";"-separated); `what` says what
  // was being done, for the message of a failure.
  PgResult exec(const std::string& sql, std::string_view what);
  // One statement with parameters $1, $2, ... With `binary`, the values
  // come in the server's binary form (see PgResult::bytes, number).
  PgResult query(const std::string& sql, std::span<const PgParam> params, std::string_view what,
                 bool binary = false);

  // COPY ... FROM STDIN: begin, put the data (see copy_rows.h), end.
  void beginCopy(const std::string& copySql, std::string_view what);
  void putCopy(std::string_view data);
  void endCopy();

  // Throws the HistoryError for the connection's (or `result`'s) failure.
  [[noreturn]] void fail(std::string_view what, pg_result* result = nullptr) const;

 private:
  using Deadline = std::chrono::steady_clock::time_point;

  // The deadline of a step that begins now; throws when the connection was
  // given up.
  Deadline begin(std::string_view what) const;
  // Sends what is queued and, with `forResult`, reads until a result can
  // be taken without waiting.
  void settle(Deadline deadline, std::string_view what, bool forResult);
  // Waits until the server's socket can be read (or, with `forWrite`,
  // written), up to `deadline`.
  void waitForSocket(Deadline deadline, std::string_view what, bool forWrite);
  // The results of the statement sent: the first failure, else the last.
  PgResult takeResults(Deadline deadline, std::string_view what);
  // Gives the connection up and throws the HistoryError of the timeout.
  [[noreturn]] void timedOut(std::string_view what);

  std::string shown_;
  std::vector<std::string> secrets_;  // the URI's passwords, see uriSecrets
  std::chrono::milliseconds statementWait_;
  std::string copyWhat_;
  pg_conn* conn_ = nullptr;
};

// The bytes of a bytea value in its text form ("\x" and hex, or the older
// escape form).
std::string bytesOfText(std::string_view text);

// A 64-bit key for the server's advisory locks, from a text.
std::int64_t advisoryLockKey(std::string_view text);

}  // namespace loom
