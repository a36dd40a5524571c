#include <unistd.h>

#include <cstdlib>

#include "app/startup.h"
#include "baselib/runtime/trace.h"

namespace {

/// What BLAS is started with unless the user chose otherwise. It reads these as it is loaded:
/// by default it starts a pool of threads, one for each core, which spin for a while before they
/// sleep and are joined when the program ends, in a short run more processor time than the run's
/// own. The pool is only ever given threads while a matrix is factorised, as many as THREADS asks,
/// and makes them then. Between its jobs an idle thread spins for 2^N cycles before it sleeps: by
/// default about a tenth of a second after each factorisation, on every thread that THREADS gave
/// it. At 2^18 cycles, about a tenth of a millisecond, factorisations on four threads took no
/// longer than before.
constexpr struct {
    const char* name;
    const char* value;
} blas_settings[] = {{"OPENBLAS_NUM_THREADS", "1"}, {"OPENBLAS_THREAD_TIMEOUT", "18"}};

}  // namespace

int main(int argc, char** argv) {
    // The settings must be in place before the libraries are loaded, so the program starts itself
    // again with them.
    bool settled = true;
    for (const auto& [name, value] : blas_settings)
        if (!std::getenv(name)) {
            setenv(name, value, 1);
            settled = false;
        }
    if (!settled) execv("/proc/self/exe", argv);
    const trace_scope trace{"MAIN"};
    return mrvnmain(argc, argv, __TIME__, __DATE__);
}
