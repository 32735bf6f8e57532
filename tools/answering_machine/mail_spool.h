// The mails still owed, kept on disk so they survive a restart: a hidden
// folder ".mail-queue" in the mailbox with one file per mail, named after
// the message it tells of ("20261223-170512_5550101.wav.mail"), holding the
// message's entry and the attempts made so far as one JSON object.
//
// Several machines may share one mailbox, so each owed mail is held by one
// process under an flock on its file, from the moment the file appears
// (it is written under a temporary name, locked, then renamed into place)
// until the mail is sent or given up. A start takes over only the mails no
// running process holds. A mail given up is renamed "NAME.wav.failed" and
// left for the owner; a file that does not read as an owed mail is renamed
// "NAME.bad".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/answering_machine/mailbox.h"

namespace corvane::tools::am {

struct OwedMail {
  MessageEntry entry;
  int attempts = 0;  // attempts started, counted before each is made
};

class MailSpool {
 public:
  explicit MailSpool(const std::string& mailboxDir);
  ~MailSpool();  // lets the locks go; the files stay
  MailSpool(const MailSpool&) = delete;
  MailSpool& operator=(const MailSpool&) = delete;

  const std::string& dir() const { return dir_; }
  std::string PathOf(const std::string& messageFile) const { return dir_ + "/" + messageFile + ".mail"; }

  // Makes the folder when it is missing.
  bool Create(std::string* error) const;

  // Writes the owed mail's file (new, or in place of the one this process
  // holds) and holds it.
  bool Write(const OwedMail& mail, std::string* error);

  // The owed mails in the folder that no other process holds, now held by
  // this one, oldest message first. Leftovers of writers that died are
  // removed; unreadable files are set aside. `notes` gets a line for each
  // file set aside.
  std::vector<OwedMail> TakeOver(std::vector<std::string>* notes);

  // The mail is sent, or no longer owed: its file goes.
  void Remove(const std::string& messageFile);
  // The mail is given up: its file is renamed NAME.wav.failed.
  bool GiveUp(const std::string& messageFile, std::string* error);

  bool Holds(const std::string& messageFile) const { return held_.count(messageFile) != 0; }

 private:
  void Let(const std::string& messageFile);

  std::string dir_;
  std::map<std::string, int> held_;  // message file -> locked descriptor
};

}  // namespace corvane::tools::am
