/*
 * Serves the mailbox over HTTP: the page and its assets, the login, the message list, and each
 * message's audio, picture and changes of state. Requests for messages pass Admit first, then look
 * the file up in a cached copy of the index, so a path from the request is never opened as such.
 * Audio is handed on as a source that reads the file while the client takes it, and a picture as a
 * pending job that works in small steps. Both own the file descriptor they are given. Finished
 * pictures are cached in the MailboxWeb, which therefore has to outlive its jobs.
 */
#include "tools/answering_machine/web_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/answering_machine/http_range.h"
#include "tools/answering_machine/waveform.h"
#include "tools/answering_machine/web_page.h"

namespace corvane::tools::am {

namespace {

using json = nlohmann::json;

// The picture cache is emptied when it reaches this size, which bounds its memory.
constexpr std::size_t kMaxPictures = 512;
constexpr std::size_t kPictureChunk = 64 * 1024;  // bytes read per turn of the loop
// The "data" chunk's header must lie within these first bytes for a picture to be drawn; the
// samples may go on far beyond.
constexpr std::size_t kWavHead = 4096;

// The headers every page and answer of the API carries.
HttpResponse& Private(HttpResponse& r) {
  r.Set("Cache-Control", "no-store");
  r.Set("Referrer-Policy", "no-referrer");
  return r;
}

HttpResponse JsonResponse(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump();
  r.Set("Content-Type", "application/json");
  // Private returns a reference to `r`, so without the move this would ask for a copy.
  return std::move(Private(r));
}

// The assets hold nothing of the mailbox and are served without a session, as the login form needs
// its styles too. "no-cache" lets a browser keep them but has it ask again before each use.
HttpResponse Asset(std::string_view text, const char* type) {
  HttpResponse r;
  r.body = std::string(text);
  r.Set("Content-Type", type);
  r.Set("Cache-Control", "no-cache");
  return r;
}

// Nanoseconds, so that two writes within the same second can still be told apart where the file
// system records it.
std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// One field of a form body (application/x-www-form-urlencoded).
std::string FormField(std::string_view body, std::string_view name) {
  // Takes the pairs one by one; the first with the name wins, and a pair without "=" is skipped.
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string raw(pair.substr(eq + 1));
    // Must come before the decoding: "a%2Bb+c" gives "a+b c", while the other order would turn the
    // encoded plus into a space as well.
    std::replace(raw.begin(), raw.end(), '+', ' ');
    return DecodePath(raw).value_or("");
  }
  return {};
}

// A file's bytes from an offset, read as the client takes them.
class FileSource final : public BodySource {
 public:
  // Takes over `fd` and closes it when the response is done with it.
  FileSource(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  ~FileSource() override { ::close(fd_); }
  // Appends to `out`, keeping what it already holds. End of file and a read error both return
  // false with `out` at its old length. The end of a requested range is not known here; Audio
  // gives it as sourceLength.
  bool Read(std::string& out, std::size_t max) override {
    const std::size_t at = out.size();
    out.resize(at + max);
    // pread takes the offset with the call and leaves the descriptor's own position alone.
    const ssize_t n = ::pread(fd_, out.data() + at, max, static_cast<off_t>(offset_));
    if (n <= 0) {
      out.resize(at);
      return false;
    }
    out.resize(at + static_cast<std::size_t>(n));
    offset_ += static_cast<std::uint64_t>(n);
    return true;
  }

 private:
  int fd_;
  std::uint64_t offset_;
};

// Draws a file's picture a chunk per step, and keeps it for the next asks.
class PictureJob final : public PendingResponse {
 public:
  // Takes over `fd`. Size and mtime are those found when the file was opened, so the picture is
  // later stored under the state of the file it was started from.
  PictureJob(MailboxWeb& web, std::string file, int fd, const struct stat& st)
      : web_(web), file_(std::move(file)), fd_(fd), size_(static_cast<std::uint64_t>(st.st_size)), mtimeNs_(MtimeNs(st)) {}
  ~PictureJob() override { ::close(fd_); }

  // Returns false while there is more to do and true once `out` is filled, be it with a picture or
  // an error. The first step reads the header, and each later one at most one chunk. 150000 bytes
  // of samples take three full reads of 65536, 65536 and 18928 bytes, and the last of these steps
  // also draws.
  bool Step(HttpResponse& out) override {
    if (!builder_) {
      std::string head(kWavHead, '\0');
      const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
      // A failed read leaves an empty head, which ReadWavLayout refuses with a reason.
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      std::string why;
      const std::optional<WavLayout> layout = ReadWavLayout(head, size_, &why);
      if (!layout) {
        out = TextResponse(500, "the message's file cannot be read: " + why);
        return true;
      }
      layout_ = *layout;
      builder_.emplace(layout_);
      at_ = layout_.dataOffset;
      return false;
    }
    const std::uint64_t end = layout_.dataOffset + layout_.dataBytes;
    // A message without samples skips the reading and gets its one-column picture.
    if (at_ < end) {
      std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kPictureChunk, end - at_)));
      const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), static_cast<off_t>(at_));
      // The layout was cut to the file's size at opening, so an end before `end` means the file
      // has shrunk since, or the read failed.
      if (n <= 0) {
        out = TextResponse(500, "the message's file ended early");
        return true;
      }
      builder_->Feed(chunk.data(), static_cast<std::size_t>(n));
      at_ += static_cast<std::uint64_t>(n);
      if (at_ < end) return false;
    }
    // The body is copied from the picture before the picture is moved into the cache.
    MailboxWeb::CachedPicture picture{size_, mtimeNs_, builder_->Svg()};
    out.body = picture.svg;
    out.Set("Content-Type", "image/svg+xml");
    Private(out);
    web_.StorePicture(file_, std::move(picture));
    return true;
  }

 private:
  MailboxWeb& web_;
  std::string file_;
  int fd_;
  std::uint64_t size_;
  std::int64_t mtimeNs_;
  WavLayout layout_;
  std::optional<WaveformBuilder> builder_;
  std::uint64_t at_ = 0;
};

}  // namespace

// The handlers capture `this`, so the router must not call them after this object is gone. For the
// prefix routes the second argument is the message's file name.
void MailboxWeb::AddRoutes(HttpRouter& router) {
  router.Add("GET", "/", [this](const HttpRequest& r, std::string_view) { return Page(r); });
  router.Add("GET", "/app.js", [](const HttpRequest&, std::string_view) { return Asset(PageScript(), "text/javascript; charset=utf-8"); });
  router.Add("GET", "/app.css", [](const HttpRequest&, std::string_view) { return Asset(PageStyle(), "text/css; charset=utf-8"); });
  router.Add("POST", "/login", [this](const HttpRequest& r, std::string_view) { return Login(r); });
  router.Add("GET", "/api/messages", [this](const HttpRequest& r, std::string_view) { return List(r); });
  router.AddPrefix("GET", "/audio/", [this](const HttpRequest& r, std::string_view f) { return Audio(r, f); });
  router.AddPrefix("GET", "/waveform/", [this](const HttpRequest& r, std::string_view f) { return Picture(r, f); });
  router.AddPrefix("POST", "/api/save/",
                   [this](const HttpRequest& r, std::string_view f) { return Change(r, f, MessageState::kSaved); });
  router.AddPrefix("POST", "/api/delete/",
                   [this](const HttpRequest& r, std::string_view f) { return Change(r, f, MessageState::kDeleted); });
}

void MailboxWeb::StorePicture(const std::string& file, CachedPicture picture) {
  // All pictures go at once; those asked for again are redrawn.
  if (pictures_.size() >= kMaxPictures) pictures_.clear();
  pictures_[file] = std::move(picture);
}

// An empty result means admitted, with `session` set; otherwise the response to send. The host is
// checked before the session, and a change must also pass CheckChange for that session.
std::optional<HttpResponse> MailboxWeb::Admit(const HttpRequest& request, const WebAccess::Session*& session,
                                              bool change) {
  if (const int status = access_.CheckHost(request)) return TextResponse(status, "name this server by its address");
  session = access_.Find(request);
  if (!session) return JsonResponse(401, {{"error", "log in first"}});
  if (change) {
    if (access_.CheckChange(request, *session))
      return JsonResponse(403, {{"error", "refused: not a request of this page"}});
  }
  return std::nullopt;
}

// Gives the cached index, read again when the file's size or mtime has changed. The pointer is
// good until the next call, which may replace the contents. nullptr means the index could not be
// read, and the old copy and its version then stay, so the next call tries again.
const std::vector<MessageEntry>* MailboxWeb::Messages(std::string* version, std::string* error) {
  struct stat st {};
  std::string now = "0";
  // The stamp is taken before the reading. If the index changes in between, the newer contents are
  // kept under the older stamp, and the next call sees a difference and reads once more. A missing
  // index has the version "0".
  if (::stat(mailbox_.IndexPath().c_str(), &st) == 0)
    now = std::to_string(st.st_size) + "-" + std::to_string(MtimeNs(st));
  if (now != indexVersion_ || indexVersion_.empty()) {
    const std::optional<std::vector<MessageEntry>> read = mailbox_.Read(error);
    if (!read) return nullptr;
    index_ = *read;
    indexVersion_ = now;
  }
  if (version) *version = indexVersion_;
  return &index_;
}

// nullptr has two meanings, told apart by `error`: a reason when the index could not be read,
// empty when it has no such file. Callers make a 500 or a 404 of it.
const MessageEntry* MailboxWeb::Lookup(std::string_view file, std::string* error) {
  const std::vector<MessageEntry>* messages = Messages(nullptr, error);
  if (!messages) return nullptr;
  for (const MessageEntry& e : *messages)
    if (e.file == file) return &e;
  if (error) error->clear();
  return nullptr;
}

HttpResponse MailboxWeb::Page(const HttpRequest& request) {
  if (const int status = access_.CheckHost(request)) return TextResponse(status, "name this server by its address");
  const WebAccess::Session* session = access_.Find(request);
  HttpResponse r;
  r.Set("Content-Type", "text/html; charset=utf-8");
  // Everything is refused except what this server itself provides, so a script or style written
  // into the page would not run; hence the separate /app.js and /app.css.
  r.Set("Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self'; "
        "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  r.Set("X-Frame-Options", "DENY");
  Private(r);
  // A browser on this machine gets a session without a password. Others see the login form, or a
  // 403 when no password is set.
  if (!session && request.peerIsLocal) {
    session = access_.Open();
    if (!session) return TextResponse(500, "no random token for a session");
    r.Set("Set-Cookie", WebAccess::CookieOf(*session));
  }
  if (!session) {
    if (!access_.HasPassword()) return TextResponse(403, "this mailbox is open to this machine only");
    r.body = LoginPage(false);
    return r;
  }
  r.body = MailboxPage(session->csrf);
  return r;
}

// Host and origin are checked before the password is tried, so a form posted from another site
// does not get as far as TryPassword.
HttpResponse MailboxWeb::Login(const HttpRequest& request) {
  if (const int status = access_.CheckHost(request)) return TextResponse(status, "name this server by its address");
  if (access_.CheckOrigin(request)) return TextResponse(403, "refused: not a request of this page");
  HttpResponse r;
  r.Set("Content-Type", "text/html; charset=utf-8");
  Private(r);
  std::string given = FormField(request.body, "password");
  const WebAccess::Login result = access_.TryPassword(given);
  std::fill(given.begin(), given.end(), '\0');
  switch (result) {
    case WebAccess::Login::kOk: {
      const WebAccess::Session* session = access_.Open();
      if (!session) return TextResponse(500, "no random token for a session");
      // 303 makes the browser fetch "/" with GET, so a reload does not post the password again.
      r.status = 303;
      r.Set("Location", "/");
      r.Set("Set-Cookie", WebAccess::CookieOf(*session));
      return r;
    }
    case WebAccess::Login::kThrottled:
      r.status = 429;
      r.Set("Retry-After", "60");
      r.body = LoginPage(true);
      return r;
    case WebAccess::Login::kWrong:
      break;
  }
  r.status = 403;
  r.body = LoginPage(true);
  return r;
}

HttpResponse MailboxWeb::List(const HttpRequest& request) {
  const WebAccess::Session* session = nullptr;
  if (auto refused = Admit(request, session, false)) return std::move(*refused);
  std::string version, why;
  const std::vector<MessageEntry>* messages = Messages(&version, &why);
  if (!messages) return JsonResponse(500, {{"error", why}});
  json list = json::array();
  // Walks the index backwards, so its last entry comes first on the page.
  for (auto it = messages->rbegin(); it != messages->rend(); ++it)
    list.push_back({{"file", it->file},
                    {"number", it->number},
                    {"name", it->name},
                    {"start", it->start},
                    {"seconds", it->seconds},
                    {"ended", it->ended},
                    {"state", it->state}});
  return JsonResponse(200, {{"version", version}, {"messages", list}});
}

// An empty result means `out` holds an open regular file, whose descriptor the caller must close
// or hand on. With a response returned, nothing is left open.
std::optional<HttpResponse> MailboxWeb::OpenMessage(const HttpRequest& request, std::string_view file, OpenFile& out) {
  const WebAccess::Session* session = nullptr;
  if (auto refused = Admit(request, session, false)) return refused;
  std::string why;
  const MessageEntry* entry = Lookup(file, &why);
  if (!entry) return why.empty() ? TextResponse(404, "no such message") : TextResponse(500, why);
  // The index's own name, not the request's.
  out.file = entry->file;
  out.fd = ::open(mailbox_.PathOf(out.file).c_str(), O_RDONLY | O_CLOEXEC);
  // fstat on the open descriptor describes the very file that will be read, even if the name is
  // replaced meanwhile.
  if (out.fd < 0 || ::fstat(out.fd, &out.st) != 0 || !S_ISREG(out.st.st_mode)) {
    if (out.fd >= 0) ::close(out.fd);
    return TextResponse(404, "the message's file is gone");
  }
  return std::nullopt;
}

HttpResponse MailboxWeb::Audio(const HttpRequest& request, std::string_view file) {
  OpenFile open;
  if (auto refused = OpenMessage(request, file, open)) return std::move(*refused);
  const int fd = open.fd;
  const struct stat& st = open.st;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  RangeRequest range;
  // A range made against another version of the file is not ours to
  // judge: the whole file then.
  if (auto header = request.Header("range"); header && !request.Header("if-range")) range = ParseRange(*header, size);
  HttpResponse r;
  r.Set("Content-Type", "audio/wav");
  r.Set("Accept-Ranges", "bytes");
  r.Set("Cache-Control", "private, no-cache");
  if (range.kind == RangeRequest::kUnsatisfiable) {
    ::close(fd);
    r = TextResponse(416);
    r.Set("Accept-Ranges", "bytes");
    r.Set("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  std::uint64_t first = 0, length = size;
  if (range.kind == RangeRequest::kPart) {
    first = range.first;
    // Both ends are inclusive: 200 to 299 is 100 bytes, sent as "bytes 200-299/1000".
    length = range.last - range.first + 1;
    r.status = 206;
    r.Set("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                               std::to_string(size));
  }
  // From here on the source closes the descriptor.
  r.source = std::make_unique<FileSource>(fd, first);
  r.sourceLength = length;
  return r;
}

// A cached picture counts only if size and mtime still match the open file, so one drawn from a
// recording that has since grown is not shown again. Otherwise the job takes the descriptor and
// replaces the entry when it is done.
HttpResponse MailboxWeb::Picture(const HttpRequest& request, std::string_view file) {
  OpenFile open;
  if (auto refused = OpenMessage(request, file, open)) return std::move(*refused);
  const int fd = open.fd;
  const struct stat& st = open.st;
  if (auto it = pictures_.find(open.file);
      it != pictures_.end() && it->second.size == static_cast<std::uint64_t>(st.st_size) && it->second.mtimeNs == MtimeNs(st)) {
    ::close(fd);
    HttpResponse r;
    r.body = it->second.svg;
    r.Set("Content-Type", "image/svg+xml");
    return std::move(Private(r));
  }
  HttpResponse r;
  r.pending = std::make_unique<PictureJob>(*this, open.file, fd, st);
  return r;
}

// Marks a message in the index as kept or deleted. The full reason for a failed write goes to
// stderr, and the client gets a general one.
HttpResponse MailboxWeb::Change(const HttpRequest& request, std::string_view file, MessageState state) {
  const WebAccess::Session* session = nullptr;
  if (auto refused = Admit(request, session, true)) return std::move(*refused);
  std::string why;
  const MessageEntry* entry = Lookup(file, &why);
  if (!entry) return why.empty() ? JsonResponse(404, {{"error", "no such message"}}) : JsonResponse(500, {{"error", why}});
  const std::string name = entry->file;  // the lookup's entry may go with the next read of the index
  if (!mailbox_.SetState(name, state, &why)) {
    std::fprintf(stderr, "answering_machine: web: %s\n", why.c_str());
    return JsonResponse(500, {{"error", "the index cannot be written"}});
  }
  // Deleting takes two steps: the state is written to the index first, and RemoveDeleted then
  // clears what is marked, returning lines for the log.
  if (state == MessageState::kDeleted)
    for (const std::string& line : mailbox_.RemoveDeleted()) std::printf("mailbox: %s\n", line.c_str());
  // Output to a pipe or file is held in a buffer, and the flush makes the lines show up now.
  std::fflush(stdout);
  return JsonResponse(200, {{"file", name}, {"state", state == MessageState::kDeleted ? "removed" : StateName(state)}});
}

}  // namespace corvane::tools::am
