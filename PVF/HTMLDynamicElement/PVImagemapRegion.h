#pragma once
// Image maps: the regions of an image-map file and where a click lands among them.
//
// An image-map file is text, one region a line:
//
//     default region file                  (any line not starting with a shape is ignored)
//     rect showDetails 0,0 99,49           corners (x1,y1) and (x2,y2)
//     circle showHelp 150,40 150,60        centre (cx,cy) and a point on the edge (ex,ey)
//
// Shape words ignore case; the action name is a key path of the component, like a declared
// "action" binding. A line with a shape but without an action or coordinates is ignored; a
// shape line whose coordinates are not four integers as shown raises. Edges belong to their
// region, and where regions overlap the earlier line wins.
//
// Coordinates are 32-bit, and so are click points; the tests are computed wider, so that no
// pair of coordinates, however large, overflows.

#include <cstdint>

#include "foundation/Foundation.h"

class PVAssociation;

// A click point.
struct PVPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class PVGeometricRegion : public KSObject {
    KS_DECLARE_CLASS(PVGeometricRegion, KSObject)
public:
    PVGeometricRegion() = default;

    // "regionWithShape:cordinates:" — a circle or a rectangle by the shape word (compared
    // ignoring case, "circle" first); another word raises KSInvalidArgumentException
    // "PVGeometricRegion: unrecognized shape:%@". Bad coordinates raise as the subclasses say.
    static KSRef<PVGeometricRegion> regionWithShapeCordinates(const KSString* shape, const KSString* coordinates);
    // "initWithShape:cordinates:" — reads the coordinate text; false for the abstract class.
    virtual bool initWithShapeCordinates(const KSString* shape, const KSString* coordinates);
    // "hitTest:" — whether the point lies inside; never for the abstract class.
    virtual bool hitTest(const PVPoint& point) const;

    static void registerClass(KSClassBuilder<PVGeometricRegion>& c);
};

// Corners (x1, y1) and (x2, y2): origin (x1, y1), size (x2 - x1, y2 - y1). A second corner left
// of or above the first gives a negative size and a region without points.
class PVRectangularRegion : public PVGeometricRegion {
    KS_DECLARE_CLASS(PVRectangularRegion, PVGeometricRegion)
public:
    PVRectangularRegion() = default;
    // KSInvalidArgumentException "PVRectangularRegion: Invalid format for rectangle: %@"
    // (prefixed "PVRectangularRegion: ").
    bool initWithShapeCordinates(const KSString* shape, const KSString* coordinates) override;
    bool hitTest(const PVPoint& point) const override;

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

private:
    int32_t x_ = 0, y_ = 0;
    // The difference of two 32-bit corners needs 33 bits.
    int64_t width_ = 0, height_ = 0;
};

// Centre (cx, cy) and a point on the edge (ex, ey); the edge belongs to the circle.
class PVCircularRegion : public PVGeometricRegion {
    KS_DECLARE_CLASS(PVCircularRegion, PVGeometricRegion)
public:
    PVCircularRegion() = default;
    // KSInvalidArgumentException "PVCircularRegion: Invalid format for circle: %@" (prefixed
    // "PVCircularRegion: ").
    bool initWithShapeCordinates(const KSString* shape, const KSString* coordinates) override;
    bool hitTest(const PVPoint& point) const override;

private:
    PVPoint centre_, edge_;
};

class PVImagemapRegion : public KSObject {
    KS_DECLARE_CLASS(PVImagemapRegion, KSObject)
public:
    PVImagemapRegion() = default;

    // "imagemapRegionsWithFile:" — the regions of the file in file order, or none when it
    // cannot be read. Raises as regionWithShapeCordinates for a shape line with bad
    // coordinates.
    static KSRef<KSArray> imagemapRegionsWithFile(const KSString* path);
    // The same for the file's text.
    static KSRef<KSArray> imagemapRegionsWithString(const KSString* text);

    // "regionWithAction:geometricArea:" / "initWithAction:geometricArea:" — both are needed
    // (KSInvalidArgumentException "PVImagemapRegion: nil arguments.", prefixed
    // "PVImagemapRegion: ").
    static KSRef<PVImagemapRegion> regionWithActionGeometricArea(PVAssociation* action, PVGeometricRegion* region);
    void initWithActionGeometricArea(PVAssociation* action, PVGeometricRegion* region);

    // "hitTest:" — the region's action when the point lies inside, else none.
    PVAssociation* hitTest(const PVPoint& point) const;

    PVAssociation* action() const { return action_.get(); }
    PVGeometricRegion* region() const { return region_.get(); }

    static void registerClass(KSClassBuilder<PVImagemapRegion>& c);

private:
    KSRef<PVAssociation> action_;
    KSRef<PVGeometricRegion> region_;
};
