#pragma once
// Pictures the application keeps as files (stream and preset thumbnails, snapshots, shared
// images): JPEG data from an RGB picture, written so that a reader never sees half a file, under
// names made from a camera's serial number.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/Controls.h"

namespace vq::app {

// The picture as JPEG data at a compression factor in (0, 1]: quality round(100 f), at least 1
// (0.9 gives 90). Empty when the picture is not a whole RGB24 picture or the coder fails.
std::vector<uint8_t> jpegDataOf(const ui::SharedPixels& picture, double factor);

// Writes the bytes to a temporary name in the file's folder, then renames it over the file.
// False (and nothing left behind) when the folder cannot take it.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes);

// A file or folder name made from a camera's serial number: "/", "\" and control characters
// become "_", ".." becomes "__", a leading "." becomes "_". Empty stays empty.
std::string fileNameOfSerial(const std::string& serial);

// The stream thumbnail's file: <thumbnail folder>/<serial's name>.png (JPEG data under the name
// the readers expect). Empty when the folder or the serial is empty.
std::string streamThumbnailPath(const std::string& thumbnailFolder, const std::string& serial);

// Makes the absolute folder and its missing parents; true when it is a folder afterwards.
bool ensureFolder(const std::string& folder);

} // namespace vq::app
