#include "tools/answering_machine/mailbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

namespace corvane::tools::am {

namespace fs = std::filesystem;
// Keys in the order the header comment shows.
using json = nlohmann::ordered_json;

namespace {

std::tm Utc(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

// Letters, digits and '+' of a caller's number; "blocked" or "unknown" for a
// caller without one. Nothing from the line reaches a path unfiltered.
std::string NumberForFileName(const std::string& number) {
  std::string out;
  for (char c : number)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+') out += c;
  bool digits = false;
  for (char c : out) digits |= std::isdigit(static_cast<unsigned char>(c)) != 0;
  if (digits) return out.substr(0, 32);
  if (number.find("BLOCKED") != std::string::npos) return "blocked";
  return "unknown";
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point t) {
  const std::tm tm = Utc(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool Mailbox::Create(std::string* error) const {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec || !fs::is_directory(dir_)) {
    if (error) *error = "cannot create the mailbox folder " + dir_ + ": " + ec.message();
    return false;
  }
  return true;
}

std::string Mailbox::NewFileName(std::chrono::system_clock::time_point start, const std::string& number) const {
  const std::tm tm = Utc(start);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = std::string(stamp) + "_" + NumberForFileName(number);
  std::string name = base + ".wav";
  for (int n = 2; fs::exists(PathOf(name)) || fs::exists(PartPathOf(name)); ++n)
    name = base + "-" + std::to_string(n) + ".wav";
  return name;
}

bool Mailbox::Add(const MessageEntry& e, std::string* error) const {
  std::error_code ec;
  fs::rename(PartPathOf(e.file), PathOf(e.file), ec);
  if (ec) {
    if (error) *error = "cannot move the message into place: " + ec.message();
    return false;
  }
  const json line = {{"file", e.file},   {"number", e.number},   {"name", e.name},
                     {"start", e.start}, {"seconds", e.seconds}, {"ended", e.ended}};
  std::ofstream index(IndexPath(), std::ios::app);
  index << line.dump() << '\n';
  index.flush();
  if (!index) {
    fs::remove(PathOf(e.file), ec);
    if (error) *error = "cannot write the mailbox index " + IndexPath();
    return false;
  }
  return true;
}

std::optional<std::vector<MessageEntry>> Mailbox::Read(std::string* error) const {
  std::vector<MessageEntry> out;
  std::ifstream index(IndexPath());
  if (!index) return out;
  std::string text;
  for (int lineNo = 1; std::getline(index, text); ++lineNo) {
    if (text.empty()) continue;
    try {
      const json j = json::parse(text);
      MessageEntry e;
      e.file = j.at("file").get<std::string>();
      e.number = j.at("number").get<std::string>();
      e.name = j.at("name").get<std::string>();
      e.start = j.at("start").get<std::string>();
      e.seconds = j.at("seconds").get<double>();
      e.ended = j.at("ended").get<std::string>();
      if (e.file.empty() || e.file.find('/') != std::string::npos || e.file[0] == '.')
        throw std::runtime_error("bad file name");
      out.push_back(std::move(e));
    } catch (const std::exception& ex) {
      if (error) *error = IndexPath() + " line " + std::to_string(lineNo) + ": " + ex.what();
      return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string> Mailbox::WavFiles() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() > 4 && name[0] != '.' && name.substr(name.size() - 4) == ".wav")
      out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void PrintTable(const std::vector<MessageEntry>& entries) {
  std::printf("%3s  %-20s  %7s  %-11s  %-14s  %-16s  %s\n", "#", "start (UTC)", "seconds", "ended", "number", "name",
              "file");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MessageEntry& e = entries[i];
    std::printf("%3zu  %-20s  %7.1f  %-11s  %-14s  %-16s  %s\n", i + 1, e.start.c_str(), e.seconds, e.ended.c_str(),
                e.number.c_str(), e.name.c_str(), e.file.c_str());
  }
  if (entries.empty()) std::printf("(no messages)\n");
}

}  // namespace corvane::tools::am
