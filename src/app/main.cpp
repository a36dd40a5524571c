#include "app/startup.h"
#include "baselib/runtime/trace.h"

int main(int argc, char** argv) {
    const trace_scope trace{"MAIN"};
    return mrvnmain(argc, argv, __TIME__, __DATE__);
}
