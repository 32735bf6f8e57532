// The mailbox's endpoints on the web server:
//   GET  /                    the page (a login form for a client that needs one)
//   GET  /app.js, /app.css    its script and style
//   POST /login               password=... from the login form
//   GET  /api/messages        the messages, newest first, as JSON, with a
//                             version that changes when the index does
//   GET  /audio/FILE          a message's WAV, with byte ranges
//   GET  /waveform/FILE       its loudness picture (SVG), cached
//   POST /api/save/FILE       mark it saved
//   POST /api/delete/FILE     delete it: marked deleted, then its file removed
//                             at once, as --delete does (a page has no end of
//                             session to wait for)
// FILE is only ever a name looked up in the mailbox's index: the file
// opened is the index's entry, never a path from the request. The index is
// read again only when its size or time changes, so several machines that
// append to it are seen at once.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/answering_machine/http_router.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/web_session.h"

namespace corvane::tools::am {

class MailboxWeb {
 public:
  MailboxWeb(const Mailbox& mailbox, WebAccess& access) : mailbox_(mailbox), access_(access) {}
  void AddRoutes(HttpRouter& router);

  // A picture already drawn for a file of this size and time.
  struct CachedPicture {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string svg;
  };
  void StorePicture(const std::string& file, CachedPicture picture);

 private:
  // The session a request runs in, or the answer that turns it away.
  std::optional<HttpResponse> Admit(const HttpRequest& request, const WebAccess::Session*& session, bool change);
  // The index (cached); nullopt with the reason in `error`.
  const std::vector<MessageEntry>* Messages(std::string* version, std::string* error);
  const MessageEntry* Lookup(std::string_view file, std::string* error);

  // A message's file, opened by its name in the index (the caller closes
  // fd), or the answer that turns the request away.
  struct OpenFile {
    std::string file;
    int fd = -1;
    struct stat st {};
  };
  std::optional<HttpResponse> OpenMessage(const HttpRequest& request, std::string_view file, OpenFile& out);

  HttpResponse Page(const HttpRequest& request);
  HttpResponse Login(const HttpRequest& request);
  HttpResponse List(const HttpRequest& request);
  HttpResponse Audio(const HttpRequest& request, std::string_view file);
  HttpResponse Picture(const HttpRequest& request, std::string_view file);
  HttpResponse Change(const HttpRequest& request, std::string_view file, MessageState state);

  const Mailbox& mailbox_;
  WebAccess& access_;
  std::string indexVersion_;
  std::vector<MessageEntry> index_;
  std::map<std::string, CachedPicture> pictures_;
};

}  // namespace corvane::tools::am
