// Makes the engine's allocations fail while it is in scope: every request after the first `allowed` ones is
// refused, so each failure path of a set-up can be reached in turn. Frees always pass.
#pragma once

class SmeRenderFailAllocations {
public:
    explicit SmeRenderFailAllocations(int allowed = 0);
    ~SmeRenderFailAllocations();
    SmeRenderFailAllocations(const SmeRenderFailAllocations&) = delete;
    SmeRenderFailAllocations& operator=(const SmeRenderFailAllocations&) = delete;

    // Requests refused so far.
    int Refused() const;
};
