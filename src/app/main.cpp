// The program: start-up, the key loop, and leaving.
#include "input.h"
#include "misc.h"
#include "plissed.h"
#include "terminal.h"

static const char banner[] = "PLISSED 1.0, the folding editor. Press ? for help.";

int main(int argc, char** argv) {
    var_init();
    g_term();
    commandline(argc, argv);
    need_terminal();
    ws_init();
    user_msg(0, banner);
    key_loop();
    terminate();
    return 0;
}
