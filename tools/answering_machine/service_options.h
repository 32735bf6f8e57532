// The options of a machine run as a service: how long a drain may take,
// where health and metrics are served, and the configuration file every
// option can also come from.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace corvane::tools::am {

struct ServiceOptions {
  double drainSeconds = 30;  // SIGTERM: how long the calls in progress may go on
  std::string metrics;       // ADDR:PORT for /health and /metrics; empty: on --web's server, if any
  std::string writeConfig;   // write a configuration file of every option and end
};

// Adds --drain-seconds, --metrics, --config and --write-config.
void AddServiceOptions(CLI::App& app, ServiceOptions& o);

// After the parse: writes the configuration file --write-config names.
// -1 to go on, or the exit code when the program ends here.
int FinishServiceOptions(const CLI::App& app, const ServiceOptions& o);

}  // namespace corvane::tools::am
