/*
 * Lets the command-line options also come from a TOML file, and writes a sample of that file.
 * UseConfigFile has to run after the options are added, because it looks them up and records their
 * defaults, and before the parse replaces those values. DefaultConfigFile depends on this, as it
 * prints the recorded defaults and leaves out options marked as not configurable.
 */
#include "tools/answering_machine/config_file.h"

#include <memory>
#include <sstream>

namespace corvane::tools::am {

namespace {

// Case and underscores make no difference: SIP_Password is caught like sip-password, while
// sip-password-file passes because of its ending.
bool NamesAPassword(const std::string& key) {
  std::string k;
  for (char c : key) k += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string file = "password-file";
  const bool isFile = k.size() >= file.size() && k.compare(k.size() - file.size(), file.size(), file) == 0;
  return k.find("password") != std::string::npos && !isFile;
}

class PasswordFreeConfig final : public CLI::ConfigTOML {
 public:
  std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
    // The base class parses first, so the check sees finished key names. The error names the key
    // but does not repeat its value.
    std::vector<CLI::ConfigItem> items = CLI::ConfigTOML::from_config(input);
    for (const CLI::ConfigItem& item : items) {
      if (NamesAPassword(item.name))
        throw CLI::ConfigError("the configuration file sets \"" + item.name +
                               "\": passwords are read only from a password file (the *-password-file keys) or "
                               "the environment, never from the configuration file");
    }
    return items;
  }
};

// Quoted for TOML.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool Numeric(const std::string& text) {
  if (text.empty()) return false;
  std::istringstream in(text);
  double d = 0;
  in >> d;
  return !in.fail() && in.eof();
}

// Breaks lines between words. `width` leaves out the leading "# ", and a word longer than it gets
// a line of its own. Empty text gives no line.
std::string Commented(const std::string& text, std::size_t width) {
  std::string out, line, word;
  std::istringstream words(text);
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += "# " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + "# " + line + "\n";
}

// Keys in the file are long names, so an option without one cannot appear there.
bool InFile(const CLI::Option* opt) { return opt->get_configurable() && !opt->get_lnames().empty(); }

}  // namespace

void UseConfigFile(CLI::App& app) {
  // These ask for a single action and are no lasting settings. A name the program does not define
  // is skipped.
  for (const char* action : {"--help", "--list", "--play", "--save", "--delete", "--write-config"}) {
    if (CLI::Option* opt = app.get_option_no_throw(action)) opt->configurable(false);
  }
  // The values before the parse are the defaults the written file shows.
  for (CLI::Option* opt : app.get_options([](const CLI::Option*) { return true; })) opt->capture_default_str();
  app.config_formatter(std::make_shared<PasswordFreeConfig>());
  // A key no option has is a typo, not something to pass over.
  app.allow_config_extras(CLI::config_extras_mode::error);
  app.set_config("--config", "", "read options from this TOML file (keys as the long options without their dashes: "
                                 "sip-listen = \"127.0.0.1:5062\"); the command line wins over it")
      ->option_text("FILE")
      ->group("Running as a service");
}

std::string DefaultConfigFile(const CLI::App& app) {
  std::string out =
      "# The answering machine's configuration: read with --config FILE. Each key is a long option without its\n"
      "# dashes; the command line wins over the file. Every key is shown with its default, commented out.\n"
      "# Passwords never go here: name a *-password-file, or set the environment variable.\n";
  std::string group;
  for (const CLI::Option* opt : app.get_options([](const CLI::Option* o) { return InFile(o); })) {
    // A heading is written whenever the group changes, so options of one group should be added
    // together.
    if (opt->get_group() != group) {
      group = opt->get_group();
      out += "\n# --- " + group + " ---\n";
    }
    out += "\n" + Commented(opt->get_description(), 76);
    const std::string key = opt->get_lnames().front();
    std::string value = opt->get_default_str();
    // An option that can stand without a value is a flag, written as a bare true or false; an
    // empty default becomes false.
    if (opt->get_expected_min() == 0) {
      value = value == "true" ? "true" : "false";
    } else if (!Numeric(value)) {
      value = Quoted(value);
    }
    out += "# " + key + " = " + value + "\n";
  }
  return out;
}

}  // namespace corvane::tools::am
