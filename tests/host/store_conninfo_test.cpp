// The connection string --store-conninfo takes: what libpq can read, and
// never one that carries a password, in either of libpq's two forms.
#include "tools/answering_machine/pg_session.h"

#include <gtest/gtest.h>

namespace corvane::tools::am {
namespace {

struct ConninfoCase {
  const char* conninfo;
  const char* problem;  // part of the reason, or nullptr when it is taken
};

TEST(StoreConninfo, TakesWhatLibpqReadsWithoutAPassword) {
  const ConninfoCase cases[] = {
      {"", nullptr},
      {"host=/run/postgresql dbname=corvane", nullptr},
      {"host=db.example.org dbname=corvane sslmode=verify-full sslrootcert=/etc/ca.pem", nullptr},
      {"postgresql://corvane@db.example.org/corvane?sslmode=verify-full", nullptr},
      {"passfile=/etc/corvane/pgpass host=db", nullptr},
      {"host=db password=secret", "holds a password"},
      {"host=db password='two words'", "holds a password"},
      {"postgresql://corvane:secret@db.example.org/corvane", "holds a password"},
      {"postgresql://db.example.org/corvane?password=secret", "holds a password"},
      {"host=db dbname='unclosed", "libpq cannot read it"},
      {"no_such_keyword=1", "libpq cannot read it"},
  };
  for (const ConninfoCase& c : cases) {
    const std::optional<std::string> problem = ConninfoProblem(c.conninfo);
    if (!c.problem) {
      EXPECT_FALSE(problem) << c.conninfo << ": " << problem.value_or("");
    } else {
      ASSERT_TRUE(problem) << c.conninfo;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << c.conninfo << ": " << *problem;
      EXPECT_EQ(problem->find("secret"), std::string::npos) << "the reason repeats the password: " << *problem;
    }
  }
}

}  // namespace
}  // namespace corvane::tools::am
