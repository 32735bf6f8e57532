#include "tools/answering_machine/mailbox.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "tools/answering_machine/index_file.h"
#include "tools/answering_machine/listening_session.h"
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

// Text from the line is UTF-8, but a peer may send bytes that are not: those
// become U+FFFD rather than making the index line fail.
std::string Dump(const json& line) { return line.dump(-1, ' ', false, json::error_handler_t::replace); }

bool GoodFileName(const std::string& file) {
  return !file.empty() && file.find('/') == std::string::npos && file[0] != '.';
}

std::string StateLine(const std::string& file, const std::string& state, const std::string& session = {}) {
  json line = {{"file", file}, {"state", state}};
  if (!session.empty()) line["session"] = session;
  return Dump(line);
}

std::string IndexLine(const MessageEntry& e) {
  const json line = {{"file", e.file},   {"number", e.number},   {"name", e.name},
                     {"start", e.start}, {"seconds", e.seconds}, {"ended", e.ended}};
  return Dump(line);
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

std::optional<Mailbox::NewRecording> Mailbox::StartRecording(std::chrono::system_clock::time_point start,
                                                             const std::string& number, std::string* error) const {
  // Another machine may take the same name between the look and the claim:
  // the claim then fails with EEXIST and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    NewRecording made;
    made.file = NewFileName(start, number);
    std::optional<RecordingClaim> claim = RecordingClaim::Create(PartPathOf(made.file), error);
    if (claim) {
      made.claim = std::move(*claim);
      return made;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Links `from` to the first free name of `base` ("X.wav", "X-2.wav", ...);
// the name it got, or empty with errno set.
std::string LinkToFreeName(const std::string& dir, const std::string& from, const std::string& file) {
  const std::string stem = file.substr(0, file.size() - 4);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? file : stem + "-" + std::to_string(n) + ".wav";
    if (::link(from.c_str(), (dir + "/" + name).c_str()) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

bool Mailbox::Add(const MessageEntry& e, std::string* error, std::string* keptAs) const {
  const std::string part = PartPathOf(e.file);
  MessageEntry entry = e;
  entry.file = LinkToFreeName(dir_, part, e.file);
  if (entry.file.empty()) {
    if (error) *error = std::string("cannot move the message into place: ") + std::strerror(errno);
    return false;
  }
  ::unlink(part.c_str());
  if (!AppendIndexLine(IndexPath(), IndexLine(entry), error)) {
    // Back under the hidden name, where a later start finds it.
    if (::link(PathOf(entry.file).c_str(), part.c_str()) == 0) ::unlink(PathOf(entry.file).c_str());
    return false;
  }
  if (keptAs) *keptAs = entry.file;
  return true;
}

const char* StateName(MessageState state) {
  switch (state) {
    case MessageState::kNew: return "new";
    case MessageState::kSaved: return "saved";
    case MessageState::kDeleted: return "deleted";
  }
  return "new";
}

bool Mailbox::SetState(const std::string& file, MessageState state, std::string* error,
                       const std::string& session) const {
  const auto entries = Read(error);
  if (!entries) return false;
  if (std::none_of(entries->begin(), entries->end(), [&](const MessageEntry& e) { return e.file == file; })) {
    if (error) *error = file + " is not a message of the mailbox";
    return false;
  }
  return AppendIndexLine(IndexPath(),
                         StateLine(file, StateName(state), state == MessageState::kDeleted ? session : ""), error);
}

std::vector<std::string> Mailbox::RemoveDeleted(const std::string& session) const {
  std::vector<std::string> report;
  std::string why;
  const auto entries = Read(&why);
  if (!entries) return {"cannot read the index: " + why};
  for (const MessageEntry& e : *entries) {
    if (e.state != "deleted") continue;
    if (!e.session.empty() && e.session != session && ListeningSession::IsLive(dir_, e.session)) continue;
    std::error_code ec;
    fs::remove(PathOf(e.file), ec);
    if (ec) {
      report.push_back("cannot remove " + e.file + ": " + ec.message());
      continue;
    }
    if (AppendIndexLine(IndexPath(), StateLine(e.file, "removed"), &why)) report.push_back("removed " + e.file);
    else report.push_back("removed " + e.file + " but cannot say so in the index: " + why);
  }
  ListeningSession::RemoveStale(dir_);
  return report;
}

std::optional<std::vector<MessageEntry>> Mailbox::Read(std::string* error) const {
  auto all = ReadWithRemoved(error);
  if (all) std::erase_if(*all, [](const MessageEntry& e) { return e.state == "removed"; });
  return all;
}

std::optional<std::vector<MessageEntry>> Mailbox::ReadWithRemoved(std::string* error) const {
  std::vector<MessageEntry> out;
  const std::optional<std::string> whole = ReadIndexText(IndexPath(), error);
  if (!whole) return std::nullopt;
  std::istringstream index(*whole);
  std::string text;
  for (int lineNo = 1; std::getline(index, text); ++lineNo) {
    if (text.empty()) continue;
    try {
      const json j = json::parse(text);
      const std::string file = j.at("file").get<std::string>();
      if (!GoodFileName(file)) throw std::runtime_error("bad file name");
      if (!j.contains("number")) {
        // A change of state of a message above.
        const std::string state = j.at("state").get<std::string>();
        if (state != "new" && state != "saved" && state != "deleted" && state != "removed")
          throw std::runtime_error("unknown state \"" + state + "\"");
        // The latest message of that name: a name a removed message had may
        // be given to a new one.
        auto it = std::find_if(out.rbegin(), out.rend(), [&](const MessageEntry& e) { return e.file == file; });
        if (it == out.rend()) throw std::runtime_error("a state for " + file + ", which is not a message");
        // Two machines on one folder may both finish a deletion, or a change
        // may race with one: a removed message stays removed.
        if (it->state == "removed") continue;
        it->state = state;
        it->session = j.contains("session") ? j.at("session").get<std::string>() : "";
        continue;
      }
      MessageEntry e;
      e.file = file;
      e.number = j.at("number").get<std::string>();
      e.name = j.at("name").get<std::string>();
      e.start = j.at("start").get<std::string>();
      e.seconds = j.at("seconds").get<double>();
      e.ended = j.at("ended").get<std::string>();
      out.push_back(std::move(e));
    } catch (const std::exception& ex) {
      // The last line, without its newline, is one a writer was killed in
      // the middle of: what it had not finished is not a message yet.
      if (index.eof() && whole->back() != '\n') break;
      if (error) *error = IndexPath() + " line " + std::to_string(lineNo) + ": " + ex.what();
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// What a message's file name tells of it, "20261223-170512_5550101.wav":
// its start and its caller's number; false for a name of another form.
bool EntryFromFileName(const std::string& file, MessageEntry& entry) {
  entry.file = file;
  if (file.find('_') != 15 || file.size() < 20) return false;
  const std::string t = file.substr(0, 15);
  entry.start = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(9, 2) + ":" +
                t.substr(11, 2) + ":" + t.substr(13, 2) + "Z";
  entry.number = file.substr(16, file.size() - 20);
  entry.number = entry.number.substr(0, entry.number.find('-'));  // without a "-2" of a second message
  return true;
}

bool Names(const std::vector<MessageEntry>& entries, const std::string& file) {
  return std::any_of(entries.begin(), entries.end(), [&](const MessageEntry& e) { return e.file == file; });
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

std::vector<std::string> Mailbox::RecoverInterrupted() const {
  std::vector<std::string> report;
  std::vector<std::string> parts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file()) continue;
    if (name.size() > 10 && name[0] == '.' && name.substr(name.size() - 9) == ".wav.part") {
      parts.push_back(name);
    } else if (IsClaimName(name)) {
      // A writer that died between making its claim and linking it.
      if (RecordingClaim::TakeOver(PathOf(name))) fs::remove(PathOf(name), ec);
    }
  }
  std::sort(parts.begin(), parts.end());
  for (const std::string& part : parts) {
    // Another machine's recording in progress holds its lock.
    const std::optional<RecordingClaim> held = RecordingClaim::TakeOver(PathOf(part));
    if (!held) continue;
    const std::string file = part.substr(1, part.size() - 6);  // ".X.wav.part" -> "X.wav"
    if (SameFile(PathOf(part), PathOf(file))) {
      // Its writer died after moving it into place: only the hidden name
      // is left to drop (the index line, if missing, is mended below).
      fs::remove(PathOf(part), ec);
      continue;
    }
    std::string why;
    const std::optional<Audio> audio = ReadWav(PathOf(part), &why);
    if (!audio || audio->bytes.empty()) {
      fs::remove(PathOf(part), ec);
      report.push_back("removed " + part + ", a half-written recording without sound");
      continue;
    }
    MessageEntry entry;
    EntryFromFileName(file, entry);
    entry.seconds = std::round(audio->Seconds() * 100) / 100;
    entry.ended = "interrupted";
    std::string keptAs;
    if (Add(entry, &why, &keptAs)) report.push_back("kept " + keptAs + ", interrupted by the end of an earlier run");
    else report.push_back("could not keep " + part + ": " + why);
  }
  // A message its writer moved into place and died before indexing.
  std::string why;
  const auto entries = Read(&why);
  if (!entries) return report;
  for (const std::string& file : WavFiles()) {
    MessageEntry entry;
    if (Names(*entries, file) || !EntryFromFileName(file, entry)) continue;
    const std::optional<RecordingClaim> held = RecordingClaim::TakeOver(PathOf(file));
    if (!held) continue;  // being added right now
    // Its writer may have indexed it just before letting it go.
    const auto again = Read(nullptr);
    if (!again || Names(*again, file)) continue;
    const std::optional<Audio> audio = ReadWav(PathOf(file), &why);
    if (!audio) continue;
    entry.seconds = std::round(audio->Seconds() * 100) / 100;
    entry.ended = "interrupted";
    if (AppendIndexLine(IndexPath(), IndexLine(entry), &why))
      report.push_back("indexed " + file + ", left unindexed by the end of an earlier run");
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
  // Messages several machines took show which machine took each.
  const bool machines =
      std::any_of(entries.begin(), entries.end(), [](const MessageEntry& e) { return !e.machine.empty(); });
  std::printf("%3s  %-20s  %7s  %-11s  %-7s  %-14s  %-16s  %s%s\n", "#", "start (UTC)", "seconds", "ended", "state",
              "number", "name", "file", machines ? "  (machine)" : "");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MessageEntry& e = entries[i];
    const std::string machine = e.machine.empty() ? "" : "  (" + e.machine + ")";
    std::printf("%3zu  %-20s  %7.1f  %-11s  %-7s  %-14s  %-16s  %s%s\n", i + 1, e.start.c_str(), e.seconds,
                e.ended.c_str(), e.state.c_str(), e.number.c_str(), e.name.c_str(), e.file.c_str(), machine.c_str());
  }
  if (entries.empty()) std::printf("(no messages)\n");
}

}  // namespace corvane::tools::am
