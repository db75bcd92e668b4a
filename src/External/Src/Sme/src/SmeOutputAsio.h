// "SME ASIO Output": plays through an ASIO driver found in the registry. The driver's buffer switch pulls one
// block from the engine per driver buffer and converts it into each output channel's sample type. Only one ASIO
// output is active in the process: the driver's callbacks carry no context.
#pragma once

struct SmeOutputDesc;

const SmeOutputDesc* SmeAsioOutputDescription();
