#include "tools/answering_machine/mailbox.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "tools/wav_file.h"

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

// Letters, digits and '+' of a caller's number (a SIP caller's is the user
// part of its address, letters as well); "blocked" or "unknown" for a
// caller without one. Nothing from the line reaches a path unfiltered.
std::string NumberForFileName(const std::string& number) {
  if (number == kBlockedText) return "blocked";
  if (IsPlaceholderText(number)) return "unknown";
  std::string out;
  for (char c : number)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+') out += c;
  bool letters = false;
  for (char c : out) letters |= std::isalnum(static_cast<unsigned char>(c)) != 0;
  return letters ? out.substr(0, 32) : "unknown";
}

}  // namespace

bool IsPlaceholderText(const std::string& text) {
  for (const char* placeholder : {"", "UNKNOWN", kBlockedText, "OUT OF AREA", "CALLERID UNAVAILABLE"})
    if (text == placeholder) return true;
  return false;
}

std::string CallerNameOf(const std::string& name, const std::string& number) {
  return name == "UNKNOWN" && !IsPlaceholderText(number) ? number : name;
}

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

std::vector<std::string> Mailbox::RecoverInterrupted() const {
  std::vector<std::string> report;
  std::vector<std::string> parts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() > 10 && name[0] == '.' && name.substr(name.size() - 9) == ".wav.part")
      parts.push_back(name);
  }
  std::sort(parts.begin(), parts.end());
  for (const std::string& part : parts) {
    const std::string file = part.substr(1, part.size() - 6);  // ".X.wav.part" -> "X.wav"
    std::string why;
    const std::optional<Audio> audio = ReadWav(PathOf(part), &why);
    if (!audio || audio->bytes.empty() || fs::exists(PathOf(file))) {
      fs::remove(PathOf(part), ec);
      report.push_back("removed " + part + ", a half-written recording without sound");
      continue;
    }
    MessageEntry entry;
    entry.file = file;
    // "20261223-170512_5550101.wav": the start and the caller's number.
    const auto underscore = file.find('_');
    if (underscore == 15) {
      const std::string t = file.substr(0, 15);
      entry.start = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(9, 2) + ":" +
                    t.substr(11, 2) + ":" + t.substr(13, 2) + "Z";
      entry.number = file.substr(16, file.size() - 20);
      entry.number = entry.number.substr(0, entry.number.find('-'));  // without a "-2" of a second message
    }
    entry.seconds = std::round(audio->Seconds() * 100) / 100;
    entry.ended = "interrupted";
    if (Add(entry, &why)) report.push_back("kept " + file + ", interrupted by the end of an earlier run");
    else report.push_back("could not keep " + part + ": " + why);
  }
  return report;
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
