/*
 * Hands the arguments and the shell's host to run, whose result becomes the exit status.
 */
#include "program/run.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) { return kestrane::run(argc, argv, kestrane::shell::host()); }
