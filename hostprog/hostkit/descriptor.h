// The host's memory blocks (handles) and its scripting descriptors.
//
// A descriptor is a handle whose bytes hold a list of items in a small
// encoding of our own:
//   "VMD1", u32 item count, then per item: key (u32), type (u32),
//   u32 length, length bytes of value.
// All integers little-endian. A TEXT value holds the string's bytes without
// the length byte (at most 255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/filter_api.h"

// The host's movable memory block behind a HostHandle.
struct HostBlock {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

namespace velmark::hostkit {

// The blocks one host has handed out. Only blocks made here are accepted
// back; an unknown or already disposed handle is refused, never touched.
class HandleTable {
public:
    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Null for a negative size or when memory is short.
    HostHandle New(int32_t size);
    HostHandle Adopt(std::vector<uint8_t> bytes);
    // False when the handle is not one of ours (nothing happens then).
    bool Dispose(HostHandle h);
    bool Contains(HostHandle h) const { return h != nullptr && live_.count(h) != 0; }
    size_t Live() const { return live_.size(); }
    void DisposeAll();

private:
    std::unordered_set<HostHandle> live_;
};

struct DescriptorItem {
    DescriptorKeyID key = 0;
    DescType type = 0;
    std::vector<uint8_t> value;
};

std::vector<uint8_t> EncodeDescriptor(const std::vector<DescriptorItem>& items);
// Nothing when the bytes are not a well-formed descriptor.
std::optional<std::vector<DescriptorItem>> DecodeDescriptor(std::span<const uint8_t> bytes);

// A TEXT item from a string in the locale encoding (at most 255 bytes).
DescriptorItem TextItem(DescriptorKeyID key, const std::string& localeBytes);

}  // namespace velmark::hostkit
