#!/usr/bin/env bash
# The configuration file: options set in it take effect, the command line
# wins over it, a key naming a password (at the top or in a section) or no
# option at all is refused, a *-password-file key is taken as any option
# is; the file --write-config makes names every option --help lists (but
# the actions that end at once) and reads back as it is.
#   answering_machine_config.sh PROGRAM WORKDIR
set -uo pipefail
program=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
cd "$work" || fail "cannot enter $work"

cat >machine.conf <<CONF
# a comment
rings = 0
calls = 1
virtual = true
silence-seconds = 1.5
mailbox = "$work/box"
CONF
"$program" --config machine.conf >from-file.out 2>&1 || { cat from-file.out; fail "the program failed on the file's options"; }
grep -q '^Corvane answering machine on simulated line 0 (virtual time): 1 call(s), answer after 0 ring(s), messages up to 60 s, ended after 1.5 s of quiet;.* mailbox '"$work/box"'$' from-file.out ||
  { head -3 from-file.out; fail "the file's options did not take effect"; }
"$program" --config machine.conf --calls 2 --rings 1 >overridden.out 2>&1 || { cat overridden.out; fail "the program failed with the file and the command line"; }
grep -q '^Corvane answering machine on simulated line 0 (virtual time): 2 call(s), answer after 1 ring(s),.* ended after 1.5 s of quiet;' overridden.out ||
  { head -3 overridden.out; fail "the command line did not win over the file"; }
[ "$(grep -c . box/index.jsonl)" -eq 3 ] || fail "the two runs did not leave their 3 messages"

# refused NAME TEXT EXPECTED: a file holding TEXT ends the program with EXPECTED.
refused() {
  printf '%b' "$2" >"$1.conf"
  "$program" --config "$1.conf" --virtual --mailbox "$work/refused" >"$1.out" 2>&1 && fail "$1: the program ran"
  grep -q "$3" "$1.out" || { cat "$1.out"; fail "$1: no \"$3\""; }
  grep -q 'hunter2' "$1.out" && fail "$1: the error shows the password"
  [ -e "$work/refused" ] && fail "$1: the program went on to make the mailbox"
  return 0
}
refused sip-password 'sip-password = "hunter2"\n' 'the configuration file sets "sip-password": passwords are read only from'
refused web-password 'web_password = "hunter2"\n' 'sets "web_password": passwords are read only from'
refused in-a-section '[mail]\nsmtp-password = "hunter2"\n' 'sets "smtp-password": passwords are read only from'
refused unknown-key 'no-such-option = 1\n' 'not able to parse no-such-option'
refused bad-value 'rings = 12\n' 'rings'
# Taken as an option like any other: its own rule (it needs --sip-register) speaks.
refused password-file 'sip-password-file = "/dev/null"\n' 'requires --sip-register'
grep -q 'passwords are read only' password-file.out && fail "a *-password-file key was refused as a password"

"$program" --write-config written.conf >write.out 2>&1 || { cat write.out; fail "--write-config failed"; }
"$program" --help >help.out 2>&1
help_keys=$(grep -o '^  --[a-z-]*' help.out | sed 's/^  --//' | grep -vxE 'help|list|play|save|delete|write-config|config' | sort)
file_keys=$(sed -n 's/^# \([a-z-]*\) = .*/\1/p' written.conf | sort)
[ -n "$help_keys" ] || fail "no options in --help"
[ "$help_keys" = "$file_keys" ] || { diff <(echo "$help_keys") <(echo "$file_keys"); fail "the written file does not name every option"; }
grep -q '^# drain-seconds = 30$' written.conf || fail "the written file does not give drain-seconds' default"
grep -q '^# mailbox = "./mailbox"$' written.conf || fail "the written file does not give the mailbox's default"
# As written (all commented out) and with a key uncommented.
sed 's/^# rings = 2$/rings = 0/; s/^# virtual = false$/virtual = true/; s/^# calls = 0$/calls = 1/' written.conf >edited.conf
"$program" --config edited.conf --mailbox "$work/edited" >edited.out 2>&1 || { cat edited.out; fail "the written file, edited, does not read back"; }
grep -q '1 call(s), answer after 0 ring(s)' edited.out || fail "the edited file's keys did not take effect"
echo "the configuration file sets options, the command line wins, passwords and unknown keys are refused"
