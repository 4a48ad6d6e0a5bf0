// The program's entry.
#include "shell/Program.h"

int main(int argc, char** argv) { return program::Run(argc, argv); }
