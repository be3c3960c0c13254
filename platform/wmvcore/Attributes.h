#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WmvCore.h"

struct AVFormatContext;

struct AttributeValue {
    WMT_ATTR_DATATYPE type;
    std::vector<uint8_t> bytes;
};

// A file-level attribute by its published name: "Duration" (100 ns units),
// "HasAudio", "HasVideo", "Bitrate", and the text tags ("Title", "Author",
// "WM/AlbumTitle", ...) as zero-terminated UTF-16. Empty when the file has none.
std::optional<AttributeValue> FindFileAttribute(const AVFormatContext& format,
                                                std::u16string_view name);

// Duration of the whole file in 100 ns units, 0 when unknown.
uint64_t FileDuration(const AVFormatContext& format);

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);
