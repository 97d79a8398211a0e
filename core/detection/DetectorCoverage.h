#pragma once

namespace velmora {

// How much of the picture each call of the person detector looks at closely: tiles of 1/tileZoom of
// the picture's width and height, up to tilesPerCall of them per call. No tiles at all (a zoom of 1
// or none per call) is the whole picture at the networks' native size alone.
//
// Tiles go where people are: people found too small for the whole picture are followed, a tile
// centred on the one looked at least recently. Tiles also discover people: a tile is looked at
// when the whole picture's person-centre map reached minInterest in it on the last call, away from
// people already found large there; other tiles are still looked at in turn every sweepEvery
// calls, so that someone the whole picture shows no trace of is found within a few seconds. A
// minInterest of 0 takes every tile in turn.
struct DetectorCoverage {
    double tileZoom = 2.5;
    int tilesPerCall = 1;
    float minInterest = 0.2f;
    int sweepEvery = 3;
};

} // namespace velmora
