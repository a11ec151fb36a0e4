// The program at power-on: every module's record back at its start. The
// program calls it between two songs of a list, the tests before each run in
// the process. What the options chose for the whole run (the repeat cap, a
// forced timebase, the port and its UART) is no module's state and stays.
#pragma once

void program_power_on();
