/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef ALLOCATION_COUNTER_H
#define ALLOCATION_COUNTER_H


// Linking AllocationCounter.cpp replaces the global operator new of the whole
// process, add-ons included when the program exports its symbols. This counts
// every allocation made through it, on any thread.
long AllocationCount();

// Makes the allocation after the next skipped ones on the calling thread fail,
// as when memory runs out; a negative count stops that.
void FailAllocationAfter(long skipped);

// Whether the failure asked for took place; stops failing either way.
bool AllocationFailed();

#endif // ALLOCATION_COUNTER_H
