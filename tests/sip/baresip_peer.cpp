/*
 * Runs baresip as a child process out of a temporary directory of its own. The constructor writes
 * the configuration and account there and starts the program with its output going to a log. The
 * methods that return output or audio read those files afresh, so they work until the destructor
 * deletes them.
 */
#include "tests/sip/baresip_peer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/sip/sipp_peer.h"

namespace corvane::testing {

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// The samples of a 16-bit PCM WAV file's data chunk.
std::vector<std::int16_t> WavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out;
  // Chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte size, and odd
  // sizes are padded to even. A 16-byte chunk at 12 thus leads to 12 + 8 + 16 = 36. Without a data
  // chunk the result stays empty.
  for (std::size_t at = 12; at + 8 <= d.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, &d[at + 4], 4);
    if (std::memcmp(&d[at], "data", 4) == 0) {
      // The size is capped at the bytes really there, so a file cut short yields the samples it
      // holds.
      const std::size_t n = std::min<std::size_t>(size, d.size() - at - 8) / 2;
      out.resize(n);
      std::memcpy(out.data(), &d[at + 8], n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace

BaresipPeer::BaresipPeer(const Options& o) {
  char tmpl[] = "/tmp/corvane-baresip-XXXXXX";
  // On failure dir_ stays empty and pid_ stays -1, so Started() is false and the destructor has no
  // files to delete.
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  port_ = FreeLoopbackPort();
  const std::uint16_t rtp = FreeLoopbackPort(o.maxCalls + 1);  // rtp_ports below
  std::ofstream config(dir_ + "/config");
  config << "poll_method epoll\n"
         << "sip_listen 127.0.0.1:" << port_ << "\n"
         << "sip_transports udp\n"
         << "net_interface 127.0.0.1\n"
         << "audio_player aubridge,corvane\n"
         << "audio_alert aubridge,corvane\n";
  if (o.echo)
    config << "audio_source aubridge,corvane\n"
           << "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n";
  else
    config << "audio_source ausine," << o.toneHz << "\n"
           // ausine makes 48 kHz stereo only; baresip converts for the call.
           << "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 1\n";
  // With maxCalls at 4 the RTP range runs from rtp to rtp + 19.
  config << "call_max_calls " << o.maxCalls << "\n"
         << "rtp_ports " << rtp << "-" << rtp + 4 * o.maxCalls + 3 << "\n"
         << "module_path /usr/lib/baresip/modules\n"
         << "module g711.so\nmodule g722.so\nmodule ausine.so\nmodule aubridge.so\nmodule sndfile.so\n"
         << (o.mediaenc.empty() ? "" : "module srtp.so\n")
         << (o.rtcpSummary ? "module rtcpsummary.so\n" : "")
         << (o.certificate.empty() ? "" : "sip_certificate " + o.certificate + "\n")
         << "module_app account.so\nmodule_app menu.so\n"
         << "snd_path " << dir_ << "/heard\n";
  // Closing flushes the text, so the file is complete before the child starts.
  config.close();
  std::ofstream(dir_ + "/accounts") << "<sip:" << o.user
                                    << "@127.0.0.1>;regint=0;answermode=auto;audio_codecs=" << o.audioCodecs
                                    << (o.mediaenc.empty() ? "" : ";mediaenc=" + o.mediaenc) << "\n";
  mkdir((dir_ + "/heard").c_str(), 0700);
  std::vector<std::string> args = {"baresip", "-f", dir_, "-t", std::to_string(o.quitAfterSeconds)};
  if (!o.dial.empty()) args.insert(args.end(), {"-e", "/dial " + o.dial});
  pid_ = SpawnLogged(std::move(args), dir_ + "/output.log");
}

BaresipPeer::~BaresipPeer() {
  // The child has to be gone before its files are, or it could write new ones; waitpid also reaps
  // it.
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (dir_.empty()) return;
  // rmdir takes only empty directories, so the recordings and their directory go first, then the
  // files beside them.
  for (const auto& f : FilesIn(dir_ + "/heard")) std::remove((dir_ + "/heard/" + f).c_str());
  rmdir((dir_ + "/heard").c_str());
  for (const auto& f : FilesIn(dir_)) std::remove((dir_ + "/" + f).c_str());
  rmdir(dir_.c_str());
}

// Nothing else in the class updates status_ or cpu_, so ExitStatus() and CpuSeconds() depend on
// this having been called.
bool BaresipPeer::Running() { return ChildRunning(pid_, status_, &cpu_); }

std::string BaresipPeer::Output() const {
  std::string out = ReadTextFile(dir_ + "/output.log");
  if (out.size() > 4000) out = out.substr(out.size() - 4000);
  return "baresip output (end):\n" + out;
}

std::string BaresipPeer::WholeOutput() const { return ReadTextFile(dir_ + "/output.log"); }

std::vector<std::int16_t> BaresipPeer::Heard() const {
  // sndfile writes one file per direction; the decoded one is what came in.
  for (const auto& f : FilesIn(dir_ + "/heard"))
    if (f.find("dec") != std::string::npos) return WavSamples(dir_ + "/heard/" + f);
  return {};
}

}  // namespace corvane::testing
