#pragma once
// The system allocator's heap in a process that runs one command and ends.
//
// Every page the heap grows into is a page fault the first time it is touched, and on a
// virtual machine a fault costs far more than the instructions around it: the thirty-odd heap
// pages of an everyday command came to some hundreds of microseconds. One call that puts a
// first stretch of the heap in place costs a small part of that. Long-lived users (the tests,
// benchmarks, an app) keep the allocator as it is: only the tool's main chooses this.
#include <cstddef>

namespace quib {

struct HeapPreparation {
    bool prepared = false;  // the stretch was put in place
    std::size_t bytes = 0;  // how much of the heap that covered
};

// Grows the heap in steps of at least `bytes`, keeps what it grew into for the rest of the
// process (no trimming), and puts the untouched top of the heap, up to `bytes` of it, in
// place now. Call once, before the command runs; a kernel or an allocator that cannot leaves
// the pages to be faulted in one by one, which is only slower.
HeapPreparation prepareHeapForShortProcess(std::size_t bytes);

// Hands the pages of freed heap memory back to the system, wherever they lie in the heap.
// A long step that builds and frees much (a replay of a whole log) leaves holes no later
// request of another size fits; kept, they would add up to more than the step ever held at
// once. The memory stays the allocator's to give out again.
void releaseFreedHeap();

}  // namespace quib
