// The Corvane answering machine, the main job. On the embedded platform it
// answers the simulated line for a scripted series of callers in real time
// (or on the virtual clock with --virtual), keeps their messages in the
// mailbox and checks them at the end. With --sip-listen it answers real
// calls on a SIP line instead, and checks the mailbox it leaves. --list
// and --play N read the mailbox.
#pragma once

namespace corvane::tools::am {

// The whole program: its command line in, its exit code out.
int RunAnsweringMachine(int argc, char** argv);

}  // namespace corvane::tools::am
