#include "Base/Os/OsCmd.h"
#include "Main/Main.h"
#include "Param/Param.h"

int main(int argc, char** argv) {
    OsSetCommandLine(argc, argv);
    ParamSetArgv(argc, argv);
    return WinMainBody();
}
