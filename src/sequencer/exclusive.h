// Exclusive messages: user and track exclusives with placeholders and
// checksums, the Roland DT1 message, the reset filter, and the GS reset.
#pragma once

#include <cstdint>

// Sends the GS reset F0 41 10 42 12 40 00 7F 00 41 F7 straight to the port.
void send_reset_message();
