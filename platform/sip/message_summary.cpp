#include "platform/sip/message_summary.h"

#include <algorithm>

#include "platform/sip/sip_text.h"

namespace corvane::platform::sip {

namespace {

// A media range that takes the summary: its own type, application/* or */*.
bool TakesSummary(std::string_view range) {
  const std::string_view type = Trimmed(range.substr(0, range.find(';')));
  return SameText(type, kMessageSummaryType) || SameText(type, "application/*") || type == "*/*";
}

}  // namespace

std::string MessageSummaryBody(const MessageCounts& counts, std::string_view account) {
  std::string body = "Messages-Waiting: ";
  body += counts.newMessages > 0 ? "yes" : "no";
  body += "\r\nMessage-Account: ";
  body.append(account);
  body += "\r\nVoice-Message: " + std::to_string(counts.newMessages) + "/" + std::to_string(counts.oldMessages) +
          "\r\n";
  return body;
}

std::string MessageAccountUri(std::string_view user, std::string_view registrar, std::string_view advertisedAddress) {
  std::string host;
  if (registrar.size() > 4 && SameText(registrar.substr(0, 4), "sip:")) {
    std::string_view rest = registrar.substr(4);
    const std::size_t end = rest.front() == '[' ? rest.find(']') + 1 : rest.find_first_of(":;");
    host = std::string(rest.substr(0, end));
  } else if (advertisedAddress.find(':') != std::string_view::npos) {
    host = "[" + std::string(advertisedAddress) + "]";
  } else {
    host = std::string(advertisedAddress);
  }
  return "sip:" + std::string(user) + "@" + host;
}

SubscribeAnswer AnswerSubscribe(const SubscribeRequest& r) {
  if (Trimmed(r.event).empty()) return {400, "Missing Event Header", {}, 0};
  if (!SameText(Trimmed(r.event), kMessageSummaryEvent))
    return {489, "Bad Event", "Allow-Events: " + std::string(kMessageSummaryEvent) + "\r\n", 0};
  if (r.hasExpires && r.expires > 0 && r.expires < kMinSubscriptionSeconds)
    return {423, "Interval Too Brief", "Min-Expires: " + std::to_string(kMinSubscriptionSeconds) + "\r\n", 0};
  if (r.hasAccept && !r.accept.empty() && std::none_of(r.accept.begin(), r.accept.end(), TakesSummary))
    return {406, "Not Acceptable", "Accept: " + std::string(kMessageSummaryType) + "\r\n", 0};
  if (r.openSubscriptions >= kMaxSubscriptions) return {503, "Service Unavailable", "Retry-After: 60\r\n", 0};
  const std::uint32_t asked = r.hasExpires ? r.expires : kDefaultSubscriptionSeconds;
  return {200, "OK", {}, std::min(asked, kMaxSubscriptionSeconds)};
}

}  // namespace corvane::platform::sip
