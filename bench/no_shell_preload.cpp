// LD_PRELOAD=libno_shell_preload.so tolvarin -t 1
//
// Replaces the C library's system() with one that runs nothing and reports
// success, so a whole run can be timed without the identification shell
// step; the run then reads the identification file the fixture already has.
// The difference to a normal run is what that step costs inside the run.
#include <cstdlib>

extern "C" int system(const char* command) { return command == nullptr ? 1 : 0; }
