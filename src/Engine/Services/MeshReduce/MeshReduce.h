// Mesh reduction: welds a triangle mesh into neighbours and seam groups, then collapses its edges, cheapest first,
// into a shorter index list over the same vertices (a collapse moves one vertex onto the other end of its edge, so
// every detail level shares one vertex buffer). Every call keeps its state to itself: expansions on two threads
// may reduce at once.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Welded triangle neighbours and seam groups; the owner frees it with its arrays.
struct MeshAdjacency {
    // Per triangle t and corner k (edge k runs from corner k to corner k + 1 mod 3): the triangle holding the
    // reversed edge, or -1; raw compares vertex indices, welded compares welded positions.
    TArray<int32_t> rawNeighbours;
    TArray<int32_t> weldedNeighbours;
    // For every welded position that two or more vertices share: the member count, then the members, the most
    // recently welded first.
    TArray<uint16_t> seamGroups;
};

// Vertex positions are the first three floats of each vertex. 1 when a directed welded edge occurs twice (the mesh
// is not an oriented manifold), else 0.
unsigned MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices, unsigned indexCount,
                                  const uint16_t* indices, float tolerance, MeshAdjacency* result);

// Both append the reduced triangle list to output. Locked vertices never move; the vertex format (a GR_FVF) gives
// the stride and, when it holds exactly one texture-coordinate pair, the texture terms of the cost.
// Collapses while the cheapest costs less than the threshold.
void MeshReduceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned lockedCount, const uint16_t* locked,
                      const MeshAdjacency& adjacency, float threshold, float borderWeight, float seamWeight,
                      TArray<uint16_t>* output);
// Runs (triangles - targetTriangles) / 2 collapse steps at most.
void MeshReduceByCount(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint16_t* locked,
                       const MeshAdjacency& adjacency, unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* output);
