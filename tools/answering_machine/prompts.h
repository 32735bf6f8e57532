// What the machine plays into a call: the greeting and the beep, written
// for this run into a private work folder.
#pragma once

#include <optional>
#include <string>

namespace corvane::tools::am {

struct Prompts {
  std::string greetingPath;
  std::string beepPath;
};

// The spoken greeting (unless `greetingFile` names one to play instead) and
// the beep, in `dir`. nullopt with a reason in `error` on failure.
std::optional<Prompts> MakePrompts(const std::string& dir, const std::string& greetingFile, std::string* error);

// A folder for the run's own files, removed with everything in it when the
// object goes.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvane::tools::am
