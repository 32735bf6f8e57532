/*
 * Hands the command line to RunAnsweringMachine, whose result becomes the exit status.
 */
#include "tools/answering_machine/program.h"

int main(int argc, char** argv) { return corvane::tools::am::RunAnsweringMachine(argc, argv); }
