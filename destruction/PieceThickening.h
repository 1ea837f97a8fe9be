#pragma once
// Open shells of building pieces (cut pieces without caps, copied surfaces) get an inner skin
// offset against their mean normal and side walls along their open borders, so that they read
// as solid when they tumble. Closed pieces and pieces of other kinds are left alone.
#include "destruction/DestructRecords.h"

/// Thickens one piece by thickness (scene units); it touches only that piece.
void ThickenPiece(TnPiece& piece, float thickness);
/// Thickens every piece of d at once on the worker threads, then recounts d's triangles.
void ThickenPieces(TnDestruct& d, float thickness);
