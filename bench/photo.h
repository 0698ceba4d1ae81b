// photo.h - photo-like pictures for the benchmarks: a scene that compresses
// as real pictures do (a gradient sky with a sun, shaded spheres and
// blocks, textured ground, a little sensor noise), and the ways a picture
// is turned into the pixel values of each kind of page: quantised to a
// colour map (median cut, nearest colour, no dithering, as pnmcolormap and
// pnmremap do by default), extra-half-brite, HAM6 and HAM8 (a greedy
// encoder: each pixel takes whichever of the nearest set colour and the
// three modifications comes closest).
//
// The scene is drawn in coordinates relative to the picture's size, so
// every size shows the same picture; the noise is per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct Rgb8 {
    uint8_t r, g, b;
};

// The scene's colour at pixel (x, y) of a width x height picture.
Rgb8 SceneAt(int x, int y, int width, int height);

// A colour map and the nearest of its colours for every colour, looked up
// on 6 bits of each component.
struct ColourMap {
    std::vector<Rgb8> colours;
    std::vector<uint8_t> nearest;  // 64 x 64 x 64
    uint8_t NearestOf(Rgb8 c) const {
        return nearest[size_t(c.r >> 2) << 12 | size_t(c.g >> 2) << 6 | size_t(c.b >> 2)];
    }
};

// count colours (1 to 256) chosen by median cut on a sample of the scene;
// with halfBrite 32 colours and then their halves (64 in all).
ColourMap MapOfScene(int count, bool halfBrite = false);

// What a page of a kind holds: `planes` planes, a colour map (none for 24
// planes), HAM or extra-half-brite.
struct PhotoKind {
    int planes = 8;
    bool ham = false;
    bool halfBrite = false;
};

// Turns the scene into the pixel values of one kind of page, row by row:
// colour numbers, HAM codes, or 24-bit colours (red in bits 0-7, green
// 8-15, blue 16-23).
class PhotoRows {
public:
    PhotoRows(const PhotoKind &kind, int width, int height);
    void Row(int y, uint32_t *values) const;
    // The page's colour map (the set colours of a HAM page); empty for 24 planes.
    const std::vector<Rgb8> &Colours() const { return map_.colours; }

private:
    PhotoKind kind_;
    int width_, height_;
    ColourMap map_;
};

}  // namespace bench
