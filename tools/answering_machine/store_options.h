// Which store keeps the messages (message_store.h): the mailbox folder, the
// default, or a PostgreSQL database several machines share; the one
// setting that chooses, and what it needs.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/answering_machine/message_store.h"

namespace corvane::tools::am {

struct StoreOptions {
  std::string kind = "folder";  // or "postgresql"
  // libpq's connection string (key=value or a postgresql:// URI); empty:
  // libpq's defaults and PG* environment variables. Never a password.
  std::string conninfo;
  std::string machine;  // this machine's name in the database; empty: HOST:MAILBOX-FOLDER
};

// Adds --store, --store-conninfo and --store-machine.
void AddStoreOptions(CLI::App& app, StoreOptions& o);

// The store the options name, on the mailbox folder `dir`; nullptr with
// the reason when it cannot be opened (a PostgreSQL server that cannot be
// reached, a connection string it refuses). A machine that takes calls
// (`taking`) holds its folder, which no other machine may send from.
std::unique_ptr<MessageStore> OpenStore(const StoreOptions& o, const std::string& dir, bool taking,
                                        std::string* why);

}  // namespace corvane::tools::am
