// The record that says how the speed lines are drawn, and its preset file.
#pragma once

#include <cstdint>
#include <string>

#include "layout/layout_data.h"
#include "shape/shape_data.h"

namespace velmark {

// drawAngle value meaning "Along path".
inline constexpr int16_t DrawAngleAlongPath = -32768;

struct EffectParams {
    LayoutData layout;              // where the lines are placed (entry named by the preset)
    ShapeData shape;                // the profile of each line
    // The scalars, in the order of the preset file. Their defaults and the
    // ranges the dialog offers are declared once, in the parameter table
    // (engine/param_table.h); the constructor and Reset apply the defaults.
    uint8_t antialias;              // 1: edges get partial coverage
    uint8_t createFromMask;         // 1: lines stop where they leave the selection
    uint8_t direction;              // 0 Right/Inside, 1 Left/Outside, 2 point, 3 line symmetry
    int16_t drawAngle;              // DrawAngleAlongPath, else a fixed angle in degrees
    int32_t space;                  // pixels between line positions along the path
    uint8_t wavering;               // 0..4: random shift of positions along the path
    int32_t sticking;               // pixels: largest random shift along a line's axis
    uint8_t locationRelationship;   // 0 Fit, 1 Center, 2 Top-Left, 3 Bottom-Right
    uint8_t nib;                    // 0 Dip, 1 Technical
    int32_t height;                 // pixels spanned by the shape's y range -100..100
    int32_t length;                 // pixels: longest line
    uint8_t minLength;              // percent of length: shortest line
    int32_t thickness;              // pixels: widest pen stroke
    uint8_t minThickness;           // percent of thickness: thinnest stroke
    uint8_t releasePosition;        // percent of the line where the pen starts to lift
    uint8_t fixReleasePoint;        // 1: the release point keeps its distance from the tip

    EffectParams() { Reset(); }

    // Layout and shape to their "latest" defaults, scalars to the defaults.
    void Reset();
    // Replaces the record with the named preset and loads the layout and
    // shape it names. True when read, or when no file of that name exists
    // (then the defaults apply).
    bool Load(const std::string& name);
    // Writes the preset (not the layout or shape themselves).
    bool Save(const std::string& name, bool asLatest);
};

}  // namespace velmark
