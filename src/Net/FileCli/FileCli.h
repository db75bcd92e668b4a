// The file-server client's settings.
#pragma once

constexpr unsigned FILE_CLI_DEFAULT_CLIENT_PORT = 6112;

unsigned FileCliGetClientPort();
