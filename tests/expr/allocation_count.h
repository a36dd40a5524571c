// Counts the allocations of the test program, whose `operator new` is replaced for the purpose.
#pragma once

/// How often this thread has called `operator new` so far.
long allocation_count();
