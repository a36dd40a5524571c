#include <unistd.h>

#include <cstdlib>

#include "app/startup.h"
#include "baselib/runtime/trace.h"

int main(int argc, char** argv) {
    // BLAS starts a pool of threads as it is loaded, one for each core, which spin for a while
    // before they sleep and are joined when the program ends: in a short run more processor time
    // than the run's own. The pool is only ever given threads while a matrix is factorised, as
    // many as THREADS asks, and makes them then; so the program starts itself again with the pool
    // limited to one thread, unless the user has chosen a size for it.
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    const trace_scope trace{"MAIN"};
    return mrvnmain(argc, argv, __TIME__, __DATE__);
}
