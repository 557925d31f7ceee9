// Image-map files and clicks on them: the first line is the click as the browser sends it
// ("x,y", each part read as an integer, as the active image reads it), the rest the file's
// text. Format errors raise; anything else must neither crash nor overflow, and every
// rectangle must hold its own corners.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PVF/HTMLDynamicElement/PVImagemapRegion.h"

namespace {
void checkCorners(const PVImagemapRegion* region) {
    auto* rect = ks_cast<PVRectangularRegion>(region->region());
    if (!rect || rect->width() < 0 || rect->height() < 0) return;
    PVPoint origin{rect->x(), rect->y()};
    if (!region->hitTest(origin)) __builtin_trap();
    int64_t farX = rect->x() + rect->width(), farY = rect->y() + rect->height();
    if (farX <= INT32_MAX && farY <= INT32_MAX &&
        !region->hitTest(PVPoint{static_cast<int32_t>(farX), static_cast<int32_t>(farY)}))
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t end = input.find('\n');
    std::string_view click = input.substr(0, end);
    std::string_view file = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    size_t comma = click.find(',');
    PVPoint point;
    if (comma != std::string_view::npos) {
        point.x = KSString::stringWith8Bit(click.substr(0, comma))->intValue();
        point.y = KSString::stringWith8Bit(click.substr(comma + 1))->intValue();
    }
    KSRef<KSArray> regions;
    try {
        regions = PVImagemapRegion::imagemapRegionsWithString(KSString::stringWith8Bit(file).get());
    } catch (const KSException&) {
        return 0;
    }
    const PVPoint extremes[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {0, 0}};
    for (const KSRef<KSObject>& entry : *regions) {
        auto* region = ks_cast<PVImagemapRegion>(entry.get());
        if (!region) __builtin_trap();
        region->hitTest(point);
        for (const PVPoint& extreme : extremes) region->hitTest(extreme);
        checkCorners(region);
    }
    return 0;
}
