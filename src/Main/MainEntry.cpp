/*
 * Stores the command line for later flag lookups before WinMainBody runs; its result becomes the
 * process's exit code.
 */
#include "Main/Main.h"
#include "Param/Param.h"

int main(int argc, char** argv) {
    ParamSetArgv(argc, argv);
    return WinMainBody();
}
