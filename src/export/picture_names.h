// File names for exported pictures: "<place> <safe base name><extension>",
// e.g. "0042 Alien cover.jpg". Only letters, digits, space, ".", "_", "-",
// "(" and ")" reach a name, so it can name no other folder, no device and no
// hidden file, on any system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krx {

// The stored picture name reduced to a safe base name: the part after the last
// "/", "\" or ":", without its extension; every other byte becomes "_"; at
// most 100 bytes; no leading dots; a Windows device name (CON, NUL, COM1 ...)
// gets a "_" after it. Can be empty.
std::string SafeBaseName(std::string_view stored_name);

// Whether Windows takes a file of this name as a device (CON, NUL, COM1 ...),
// whatever extension follows and whatever blanks or dots end the name.
bool IsDeviceName(std::string_view name);

// The extension of the image format whose signature the bytes begin with
// (JPEG, PNG, GIF, BMP, WebP), lower case with its dot; empty for none.
std::string_view ImageExtension(std::string_view bytes);

// The extension for the picture: from the bytes' signature (ImageExtension), else the stored name's
// when it is 1 to 8 letters or digits, else
// ".bin". Lower case, with its dot.
std::string PictureExtension(std::string_view bytes, std::string_view stored_name);

// The number of decimal digits of `count` (1 for 0).
int DecimalWidth(std::uint64_t count);

// The picture file's name: the movie's place, zero-padded to `width`, a space
// and the safe base name (no space when it is empty), then the extension.
std::string PictureFileName(std::uint64_t place, int width, std::string_view stored_name,
                            std::string_view bytes);

}  // namespace krx
