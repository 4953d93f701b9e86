/*
 * Implements the host's handle table and the VMD1 descriptor byte format. HandleTable owns every
 * HostBlock it creates through New or Adopt and tracks each one in live_. Dispose can therefore
 * refuse pointers it never issued, and the destructor frees whatever is left. EncodeDescriptor and
 * DecodeDescriptor are inverses over the header's layout. Decoding reads through SpanReader, whose
 * bounds checks turn any truncation into a failed read.
 */
#include "hostprog/hostkit/descriptor.h"

#include <algorithm>
#include <new>

namespace velmark::hostkit {

namespace {

constexpr char kMagic[4] = {'V', 'M', 'D', '1'};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // The least significant byte comes first: 0x01020304 is written as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Bounds-checked little-endian reading over a byte span.
class SpanReader {
public:
    explicit SpanReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool U32(uint32_t* v) {
        // pos_ never passes the span's size, so this subtraction cannot wrap.
        if (bytes_.size() - pos_ < 4) return false;
        *v = 0;
        for (int k = 0; k < 4; ++k) *v |= static_cast<uint32_t>(bytes_[pos_ + k]) << (8 * k);
        pos_ += 4;
        return true;
    }
    bool Bytes(size_t n, std::vector<uint8_t>* out) {
        if (bytes_.size() - pos_ < n) return false;
        out->assign(bytes_.begin() + pos_, bytes_.begin() + pos_ + n);
        pos_ += n;
        return true;
    }
    size_t Remaining() const { return bytes_.size() - pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace

HandleTable::~HandleTable() { DisposeAll(); }

HostHandle HandleTable::New(int32_t size) {
    // A size of zero gives a valid, empty block.
    if (size < 0) return nullptr;
    // A failure to allocate the block or its bytes gives null instead of an exception.
    try {
        auto* block = new HostBlock;
        block->bytes.assign(static_cast<size_t>(size), 0);
        live_.insert(block);
        return block;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HostHandle HandleTable::Adopt(std::vector<uint8_t> bytes) {
    auto* block = new HostBlock;
    block->bytes = std::move(bytes);
    live_.insert(block);
    return block;
}

bool HandleTable::Dispose(HostHandle h) {
    // Membership is checked before deleting, so a foreign or already disposed pointer is left
    // alone. Erasing before the delete keeps live_ from holding a dangling pointer.
    if (!Contains(h)) return false;
    live_.erase(h);
    delete h;
    return true;
}

void HandleTable::DisposeAll() {
    // Every live block is deleted and then the set is cleared, so a later DisposeAll or the
    // destructor finds nothing to free twice.
    for (HostHandle h : live_) delete h;
    live_.clear();
}

std::vector<uint8_t> EncodeDescriptor(const std::vector<DescriptorItem>& items) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, static_cast<uint32_t>(items.size()));
    for (const DescriptorItem& item : items) {
        PutU32(out, item.key);
        PutU32(out, item.type);
        PutU32(out, static_cast<uint32_t>(item.value.size()));
        out.insert(out.end(), item.value.begin(), item.value.end());
    }
    return out;
}

std::optional<std::vector<DescriptorItem>> DecodeDescriptor(std::span<const uint8_t> bytes) {
    // At least the magic and a count are needed; 8 bytes with a count of 0 decode to an empty
    // list.
    if (bytes.size() < 8 || !std::equal(kMagic, kMagic + 4, bytes.begin())) return std::nullopt;
    SpanReader in(bytes.subspan(4));
    uint32_t count = 0;
    if (!in.U32(&count)) return std::nullopt;
    // Every item takes at least 12 bytes: a count beyond that is damage.
    if (count > in.Remaining() / 12) return std::nullopt;
    std::vector<DescriptorItem> items;
    items.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        DescriptorItem item;
        uint32_t length = 0;
        if (!in.U32(&item.key) || !in.U32(&item.type) || !in.U32(&length)) return std::nullopt;
        if (!in.Bytes(length, &item.value)) return std::nullopt;
        items.push_back(std::move(item));
    }
    // Bytes left over after the last item also count as damage, so only an exact length decodes.
    if (in.Remaining() != 0) return std::nullopt;
    return items;
}

DescriptorItem TextItem(DescriptorKeyID key, const std::string& localeBytes) {
    DescriptorItem item;
    item.key = key;
    item.type = typeText;
    item.value.assign(localeBytes.begin(), localeBytes.end());
    return item;
}

}  // namespace velmark::hostkit
