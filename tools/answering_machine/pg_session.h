// A connection to a PostgreSQL server through libpq: made from a
// connection string (key=value or a postgresql:// URI), made again when it
// was lost, and queries whose values always go as parameters, never as
// text spliced into the statement.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::am {

// The connection string checked for use: nullopt when libpq cannot parse
// it, or when it holds a password (those come from libpq's password file,
// ~/.pgpass or PGPASSFILE, or PGPASSWORD), with the reason.
std::optional<std::string> ConninfoProblem(const std::string& conninfo);

// One query parameter: text, or bytes sent as they are (bytea).
struct PgParam {
  std::string value;
  bool binary = false;
};

class PgResult {
 public:
  explicit PgResult(PGresult* result = nullptr) : result_(result, &PQclear) {}
  bool ok() const;  // the command or query succeeded
  int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
  std::string Text(int row, int column) const;
  bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  // The server's reason when it failed.
  std::string Error() const;

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class PgSession {
 public:
  explicit PgSession(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // Connected, making the connection first when there is none or it was
  // lost; false with libpq's reason.
  bool Connect(std::string* error);
  // The connection is known to be lost (it breaks on the next query when
  // the server went away while it was idle).
  bool Lost() const { return !conn_ || PQstatus(conn_.get()) != CONNECTION_OK; }

  // Runs statements without parameters (several, separated by ';').
  PgResult Exec(const std::string& sql);
  // One statement with $1... parameters; `binaryResult` asks for the
  // columns as their bytes rather than as text.
  PgResult Exec(const std::string& sql, const std::vector<PgParam>& params, bool binaryResult = false);
  // Exec and the reason, in `error`, when it failed.
  bool Run(const std::string& sql, const std::vector<PgParam>& params, std::string* error, PgResult* out = nullptr);

  // Where it connects, for the user: host (or socket folder), port and
  // database as libpq resolved them.
  std::string Describe() const;

 private:
  std::string conninfo_;
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_{nullptr, &PQfinish};
};

}  // namespace corvane::tools::am
