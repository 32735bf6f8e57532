/*
 * Puts the choice of message store on the command line and turns the parsed choice into an open
 * store. The options write into a StoreOptions, which OpenStore reads after parsing; callers then
 * work through the MessageStore interface whichever kind was chosen.
 */
#include "tools/answering_machine/store_options.h"

#include "tools/answering_machine/folder_store.h"
#include "tools/answering_machine/pg_session.h"
#include "tools/answering_machine/postgres_store.h"

namespace corvane::tools::am {

// The options are bound to the fields of `o` by reference, so `o` must outlive the parsing by
// `app`.
void AddStoreOptions(CLI::App& app, StoreOptions& o) {
  const char* group = "The mailbox";
  app.add_option("--store", o.kind,
                 "where the messages are kept: \"folder\", the --mailbox folder, or \"postgresql\", a PostgreSQL "
                 "database that machines on several hosts share (each still records into its --mailbox folder, "
                 "and each message goes into the database once it is kept) (default folder)")
      ->check(CLI::IsMember({"folder", "postgresql"}))
      ->option_text("folder|postgresql")
      ->group(group);
  // CLI11 takes an empty string from a validator as a pass and other text as the error, so no
  // problem from ConninfoProblem becomes "". A bad string thus fails at parsing, before a
  // connection is tried.
  app.add_option("--store-conninfo", o.conninfo,
                 "with --store postgresql: the libpq connection string, key=value (\"host=/run/postgresql "
                 "dbname=corvane\") or a postgresql:// URI; TLS as its sslmode says (sslmode=verify-full for a "
                 "server on another host); never a password: it comes from ~/.pgpass, PGPASSFILE or PGPASSWORD "
                 "(default: libpq's defaults and PG* environment variables)")
      ->check(CLI::Validator(
          [](std::string& text) { return ConninfoProblem(text).value_or(std::string()); }, "CONNINFO"))
      ->option_text("CONNINFO")
      ->group(group);
  app.add_option("--store-machine", o.machine,
                 "with --store postgresql: this machine's name in the database, which with a message's file name "
                 "keeps it there once (default HOST:MAILBOX-FOLDER)")
      ->option_text("NAME")
      ->group(group);
}

std::unique_ptr<MessageStore> OpenStore(const StoreOptions& o, const std::string& dir, bool taking,
                                        std::string* why) {
  // The folder store has no failure path here and leaves `why` untouched.
  if (o.kind != "postgresql") return std::make_unique<FolderStore>(dir);
  const std::string machine = o.machine.empty() ? DefaultMachineName(dir) : o.machine;
  std::unique_ptr<PostgresStore> store = PostgresStore::Open(o.conninfo, machine, dir, why);
  // A store whose folder cannot be held is dropped, so a caller that takes calls gets nullptr, not
  // a store it has no hold on.
  if (store && taking && !store->HoldFolder(why)) store.reset();
  // Reached by a failed open and a failed hold alike, so both reasons name the option.
  if (!store && why) *why = "--store postgresql: " + *why;
  return store;
}

}  // namespace corvane::tools::am
