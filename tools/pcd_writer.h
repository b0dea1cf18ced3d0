// Writes a cloud as a PCD file with binary_compressed data (x, y, z as
// 32-bit floats, each field of every point together, compressed with
// Debian's liblzf), organised (width x height) or not, as depth cameras
// and PCL store them.
//
// CONVENTIONS
//   - The file is written to a temporary file beside it and renamed into
//     place once complete; on failure the temporary file is removed and
//     the path is left as it was.
//   - NaN coordinates are written as they are (invalid pixels).
//   - With labels, each point's label is a field "label" (TYPE U, SIZE 4)
//     before x, y and z, as labelled segmentation data stores them.
//
// FUNCTIONS
//   write_pcd_compressed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/cloud.h"

// width * height must equal the cloud's size (height 1 for an unorganised
// cloud), and so must the labels' count when labels is not null. False,
// with the reason in *error, when it cannot be written.
bool write_pcd_compressed(const std::string& path, const PointCloud& cloud, std::size_t width,
                          std::size_t height, std::string* error,
                          const std::vector<std::uint32_t>* labels = nullptr);
