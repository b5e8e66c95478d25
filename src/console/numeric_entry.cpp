// Numeric entry.
#include "console/numeric_entry.h"

#include <cassert>

#include "console/number_scan.h"

namespace bitrate {

bool convertItems(const FpuBackend& fpu, std::string_view line, EntryDescriptor descriptor,
                  std::span<Single> values) {
    const std::size_t items = descriptor.itemCount();
    assert(values.size() == items);
    std::size_t p = 0;
    for (std::size_t item = 0; item < items; ++item) {
        assert(descriptor.itemType(item) == singleItem);
        const ConvertedSingle converted = convertSingleItem(fpu, line, p);
        values[item] = converted.value;
        p = skipBlanks(line, converted.end);
        const bool last = item + 1 == items;
        if (last) return p == line.size();
        if (p == line.size() || line[p] != ',') return false;
        ++p;
    }
    return true;
}

}  // namespace bitrate
