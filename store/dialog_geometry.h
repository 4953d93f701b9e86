// The one per-user file: where the main dialog was and how large, in
// <user configuration folder>/Tervanko/rarur.dat.
#pragma once

#include <cstdint>
#include <string>

namespace velmark {

struct DialogGeometry {
    int32_t x = 0, y = 0;           // left and top edge, screen pixels
    int32_t width = 0, height = 0;  // outer size; all four 0 = maximised
    bool Maximised() const { return width == 0 || height == 0; }
};

// $XDG_CONFIG_HOME (else ~/.config) + "/Tervanko/", created (0777 less
// umask) when missing.
std::string UserConfigFolder();
// UserConfigFolder() + "rarur.dat".
std::string DialogGeometryFile();

// Reads the file: false when it is missing, cannot be opened, is shorter
// than its version or has a version below 2000 (keep the dialog's own place).
// Fields past the end of a short file read as 0.
bool ReadDialogGeometry(const std::string& path, DialogGeometry* geometry);

// Writes version 2000 and the four numbers (zeros for a maximised dialog).
bool WriteDialogGeometry(const std::string& path, const DialogGeometry& geometry);

}  // namespace velmark
