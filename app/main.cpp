// Process entry point; everything happens in zol::runProgram on this (the UI) thread.
#include "app/entry.h"

int main(int argc, char** argv) { return zol::runProgram(argc, argv); }
