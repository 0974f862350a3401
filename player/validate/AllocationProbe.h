/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef ALLOCATION_PROBE_H
#define ALLOCATION_PROBE_H


// Counts heap allocations made by any code in the process (add-ons included)
// between Start and Stop: every malloc, calloc and realloc, which is also
// where operator new ends up. Meant for a validator's child process.
namespace AllocationProbe {

void Start();
long Stop();

// False where the count cannot be taken in this build.
bool Available();

} // namespace AllocationProbe

#endif // ALLOCATION_PROBE_H
