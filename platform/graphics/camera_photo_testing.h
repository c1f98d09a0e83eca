// Test helpers for photos as a phone's camera writes them: JPEG bytes whose EXIF block records how
// the stored pixels are to be turned to be seen upright (the orientation, 1 to 8). Tests only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camera_photo_testing {

// Writes `value` in `bytes` bytes at the end of `out`, in Intel (`little`) or Motorola byte order.
inline void put(std::string& out, uint32_t value, int bytes, bool little) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (little ? i : bytes - 1 - i);
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// The TIFF structure of a camera's EXIF block: the header, then IFD0 at offset 8 with the maker's
// name (text after the directory, as cameras write it) and the orientation (one SHORT), and no next
// directory. `orientationTag` and `orientationType` stand in for the real ones to make a lying block.
inline std::string exifTiff(uint32_t orientation, bool little, uint32_t orientationTag = 0x0112,
                            uint32_t orientationType = 3) {
  std::string tiff = little ? "II" : "MM";
  put(tiff, 42, 2, little);
  put(tiff, 8, 4, little);  // IFD0
  put(tiff, 2, 2, little);  // entries
  put(tiff, 0x010F, 2, little);  // the maker: ASCII, 6 bytes at offset 38
  put(tiff, 2, 2, little);
  put(tiff, 6, 4, little);
  put(tiff, 38, 4, little);
  put(tiff, orientationTag, 2, little);
  put(tiff, orientationType, 2, little);
  put(tiff, 1, 4, little);
  put(tiff, orientation, 2, little);
  put(tiff, 0, 2, little);
  put(tiff, 0, 4, little);  // no next directory
  tiff.append("Phone", 6);
  return tiff;
}

// Where exifTiff puts IFD0's entry count, the orientation's entry and the next directory's offset.
inline constexpr size_t kEntryCountAt = 8;
inline constexpr size_t kOrientationEntryAt = 22;
inline constexpr size_t kNextDirectoryAt = 34;

// An APP1 segment: "Exif\0\0" then `tiff`; `declaredLength` (the segment's length field) stands in
// for the true one to make a lying segment.
inline std::string exifSegment(std::string_view tiff, std::optional<uint32_t> declaredLength = std::nullopt) {
  std::string segment("\xff\xe1", 2);
  put(segment, declaredLength.value_or(static_cast<uint32_t>(2 + 6 + tiff.size())), 2, false);
  segment.append("Exif\0\0", 6);
  segment.append(tiff);
  return segment;
}

// `jpeg` with `segment` right after its start marker, where a camera puts its EXIF block.
inline std::string withSegment(std::string_view jpeg, std::string_view segment) {
  std::string out(jpeg.substr(0, 2));
  out.append(segment);
  out.append(jpeg.substr(2));
  return out;
}

// `jpeg` as a camera writes it when it recorded `orientation`.
inline std::string withOrientation(std::string_view jpeg, uint32_t orientation, bool little = false) {
  return withSegment(jpeg, exifSegment(exifTiff(orientation, little)));
}

}  // namespace camera_photo_testing
