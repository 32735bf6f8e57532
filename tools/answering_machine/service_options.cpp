/*
 * Registers the service options with CLI11 and, after the parse, writes the configuration file if
 * one was asked for. AddServiceOptions must run before the parse, and the ServiceOptions it binds
 * must outlive the parse, which stores the values through references.
 */
#include "tools/answering_machine/service_options.h"

#include <cstdio>
#include <fstream>

#include "tools/answering_machine/config_file.h"

namespace corvane::tools::am {

void AddServiceOptions(CLI::App& app, ServiceOptions& o) {
  const char* group = "Running as a service";
  app.add_option("--drain-seconds", o.drainSeconds,
                 "on SIGTERM the machine takes no more calls (503 to new ones and to OPTIONS) and lets the calls in "
                 "progress go on for up to this long, then hangs up the rest, keeping what they recorded; a second "
                 "SIGTERM ends them at once (default 30)")
      ->check(CLI::Range(0.0, 3600.0))
      ->option_text("S")
      ->group(group);
  app.add_option("--metrics", o.metrics,
                 "serve /health and /metrics (Prometheus text) on ADDR:PORT, [V6ADDR]:PORT or PORT (on 127.0.0.1); "
                 "without it they are served on the --web server, when there is one; beyond loopback it needs the "
                 "--web password")
      ->option_text("ADDR:PORT")
      ->group(group);
  app.add_option("--write-config", o.writeConfig,
                 "write a configuration file naming every option with its description and default, and end")
      ->option_text("FILE")
      ->group(group);
  UseConfigFile(app);
}

int FinishServiceOptions(const CLI::App& app, const ServiceOptions& o) {
  // -1 cannot be taken for an exit code, since the endings below return 0 or 1.
  if (o.writeConfig.empty()) return -1;
  std::ofstream out(o.writeConfig, std::ios::trunc);
  out << DefaultConfigFile(app);
  // Closing flushes the buffer, so a write that fails late, as on a full disk, shows in the test
  // below, as does a failed open.
  out.close();
  if (!out) {
    std::fprintf(stderr, "answering_machine: cannot write %s\n", o.writeConfig.c_str());
    return 1;
  }
  std::printf("configuration written to %s\n", o.writeConfig.c_str());
  return 0;
}

}  // namespace corvane::tools::am
