#include "Net/FileCli/FileCli.h"

// FIXME: the file client's settings are not read yet; the default port stands.
unsigned FileCliGetClientPort() {
    return FILE_CLI_DEFAULT_CLIENT_PORT;
}
