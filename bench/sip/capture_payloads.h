// The RTP payloads of sipp's G.711 A-law capture, in order, as one string
// of A-law bytes: the speech the SIP benchmarks send. Empty when the file
// cannot be read or is not a capture of Ethernet, IPv4, UDP and RTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace corvane::bench {

inline constexpr char kSippCapture[] = "/usr/share/sip-tester/g711a.pcap";

inline std::string CapturePayloads(const char* path = kSippCapture) {
  std::ifstream in(path, std::ios::binary);
  const std::string pcap((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Ethernet, IPv4 and UDP headers before each RTP packet of 12 bytes.
  constexpr std::size_t kFileHeader = 24, kRecordHeader = 16, kEthernet = 14, kUdp = 8, kRtp = 12;
  std::string audio;
  for (std::size_t at = kFileHeader; at + kRecordHeader <= pcap.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, pcap.data() + at + 8, 4);
    const std::size_t packet = at + kRecordHeader;
    at = packet + length;
    if (at > pcap.size() || length < kEthernet + 20) return {};
    const std::size_t ip = (static_cast<unsigned char>(pcap[packet + kEthernet]) & 0x0F) * 4u;
    const std::size_t payload = kEthernet + ip + kUdp + kRtp;
    if (length > payload) audio.append(pcap, packet + payload, length - payload);
  }
  return audio;
}

}  // namespace corvane::bench
