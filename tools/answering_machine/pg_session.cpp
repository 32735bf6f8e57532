/*
 * Opens connections from a libpq connection string, runs statements on them and turns results and
 * libpq's messages into strings. The string is parsed again for each check, connection attempt and
 * description. The connection lives in conn_, which is null until Connect succeeds and null again
 * after a failed attempt. Exec never connects by itself: without a connection it returns an empty
 * PgResult, whose ok() is false, so Connect has to come first. Run is Exec plus a readable reason
 * for the failure.
 */
#include "tools/answering_machine/pg_session.h"

#include <cstring>

namespace corvane::tools::am {

namespace {

// How long a connection attempt may take when the connection string does
// not say: the machine waits for it on its loop.
constexpr const char* kConnectTimeoutSeconds = "5";

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// libpq's messages on one line, for the log: "...failed: ...\n\tIs the
// server running..." becomes "...failed: ...; Is the server running...".
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    // The indentation after a line break is swallowed here, so "a\n\tb" gives "a; b". Trailing
    // breaks were cut off first, or the text would end in a stray "; ".
    out += "; ";
    while (i + 1 < text.size() && (text[i + 1] == '\t' || text[i + 1] == ' ')) ++i;
  }
  return out;
}

// Returns null when the string does not parse. On success the array holds every option libpq
// knows, ending at a null keyword, and val is null for those the string does not set. The message
// is libpq's allocation, copied before it is freed.
Options Parse(const std::string& conninfo, std::string* error) {
  char* message = nullptr;
  Options options(PQconninfoParse(conninfo.c_str(), &message), &PQconninfoFree);
  if (!options && error) *error = OneLine(message ? message : "cannot parse it");
  if (message) PQfreemem(message);
  return options;
}

}  // namespace

std::optional<std::string> ConninfoProblem(const std::string& conninfo) {
  std::string why;
  const Options options = Parse(conninfo, &why);
  if (!options) return "libpq cannot read it: " + why;
  // Only what the string itself sets shows up here, so a password from PGPASSWORD or the password
  // file is not reported. An empty password= passes too.
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
      return "it holds a password, which is never given on the command line or in the configuration file: put "
             "it in libpq's password file (~/.pgpass, or the file PGPASSFILE names) or in PGPASSWORD";
  return std::nullopt;
}

bool PgResult::ok() const {
  if (!result_) return false;
  const ExecStatusType s = PQresultStatus(result_.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A NULL column and a missing row both come back as an empty string; IsNull tells NULL from empty
// text. The length comes from libpq, so binary audio with zero bytes in it is returned whole.
std::string PgResult::Text(int row, int column) const {
  if (!result_ || row >= rows() || PQgetisnull(result_.get(), row, column)) return {};
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::string PgResult::Error() const {
  if (!result_) return "no answer from the server";
  const std::string e = OneLine(PQresultErrorMessage(result_.get()));
  return e.empty() ? "failed" : e;
}

bool PgSession::Connect(std::string* error) {
  if (!Lost()) return true;
  std::string why;
  const Options options = Parse(conninfo_, &why);
  if (!options) {
    if (error) *error = "the PostgreSQL connection string: " + why;
    return false;
  }
  // These hold pointers into options, which therefore has to outlive the connect call. Defaults
  // are added only for keywords the string left out.
  std::vector<const char*> keys, values;
  bool timeout = false, name = false;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    keys.push_back(o->keyword);
    values.push_back(o->val);
    timeout |= std::strcmp(o->keyword, "connect_timeout") == 0;
    name |= std::strcmp(o->keyword, "application_name") == 0;
  }
  if (!timeout) {
    keys.push_back("connect_timeout");
    values.push_back(kConnectTimeoutSeconds);
  }
  if (!name) {
    keys.push_back("application_name");
    values.push_back("corvane answering machine");
  }
  // libpq finds the end of both arrays by a null keyword.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_.reset(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before the reset below frees it.
    const std::string e = OneLine(conn_ ? PQerrorMessage(conn_.get()) : "out of memory");
    if (error) *error = "cannot connect to PostgreSQL: " + e;
    conn_.reset();
    return false;
  }
  return true;
}

// With several statements the result is that of the last one run, and an error stops the rest. A
// failure after a BEGIN in the text leaves the transaction open until the caller sends ROLLBACK.
PgResult PgSession::Exec(const std::string& sql) {
  if (!conn_) return PgResult();
  return PgResult(PQexec(conn_.get(), sql.c_str()));
}

PgResult PgSession::Exec(const std::string& sql, const std::vector<PgParam>& params, bool binaryResult) {
  if (!conn_) return PgResult();
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const PgParam& p : params) {
    // The pointer is never null, so a parameter cannot be SQL NULL; an empty value arrives as an
    // empty string, which statements can turn with NULLIF. libpq ignores the length of a text
    // parameter and reads to the first zero byte.
    values.push_back(p.value.data());
    lengths.push_back(static_cast<int>(p.value.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  return PgResult(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), binaryResult ? 1 : 0));
}

bool PgSession::Run(const std::string& sql, const std::vector<PgParam>& params, std::string* error, PgResult* out) {
  PgResult r = Exec(sql, params);
  const bool ok = r.ok();
  // The reason is taken before r is moved into out.
  if (!ok && error) *error = conn_ ? r.Error() : "not connected to PostgreSQL";
  if (out) *out = std::move(r);
  return ok;
}

std::string PgSession::Describe() const {
  std::string why;
  const Options options = Parse(conninfo_, &why);
  std::string host, port, db;
  for (const PQconninfoOption* o = options ? options.get() : nullptr; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "host") == 0) host = o->val;
    if (std::strcmp(o->keyword, "port") == 0) port = o->val;
    if (std::strcmp(o->keyword, "dbname") == 0) db = o->val;
  }
  // A live connection knows the values libpq settled on, so they replace those of the string.
  // Without one, "dbname=mail" reads as database "mail" on the default server.
  if (conn_) {
    host = PQhost(conn_.get());
    port = PQport(conn_.get());
    db = PQdb(conn_.get());
  }
  return "PostgreSQL database \"" + (db.empty() ? std::string("(default)") : db) + "\" on " +
         (host.empty() ? std::string("the default server") : host) + (port.empty() ? "" : " port " + port);
}

}  // namespace corvane::tools::am
