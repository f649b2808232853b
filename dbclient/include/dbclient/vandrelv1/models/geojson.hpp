#pragma once
// GeoJSON features and geometries of geospatial query results.

#include "dbclient/vandrelv1/models/model_support.hpp"

namespace dbclient::vandrelv1 {

// What a geometry field holds: either geometry model, and nothing else.
class GeoJSONGeometryObjectIntf : public core::ModelObject {
public:
    static constexpr std::string_view kPackage = "vandrelv1";
    static constexpr std::string_view kName = "GeoJSONGeometryObjectIntf";
    virtual bool isaGeoJSONGeometryObject() const = 0;
};

// One simple geometry.
struct GeoJSONGeometry : GeoJSONGeometryObjectIntf {
    CORE_RECORD(vandrelv1, GeoJSONGeometry)
    std::optional<std::string> Type;
    std::shared_ptr<std::vector<core::JsonValue>> Coordinates;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Type, "type", core::Required),
            CORE_FIELD(Coordinates, "coordinates", core::Required),
        };
    }
    bool isaGeoJSONGeometryObject() const override { return true; }
    void WriteJSON(platform::json::Writer& w) const override { core::WriteValue(w, *this); }
};

// Any geometry, a collection of geometries among them.
struct GeoJSONGeometryObject : GeoJSONGeometryObjectIntf {
    CORE_RECORD(vandrelv1, GeoJSONGeometryObject)
    std::optional<std::string> Type;
    std::shared_ptr<std::vector<core::JsonValue>> Coordinates;
    std::shared_ptr<std::vector<GeoJSONGeometry>> Geometries;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(Type, "type"),
            CORE_FIELD(Coordinates, "coordinates"),
            CORE_FIELD(Geometries, "geometries"),
        };
    }
    bool isaGeoJSONGeometryObject() const override { return true; }
    void WriteJSON(platform::json::Writer& w) const override { core::WriteValue(w, *this); }
};

VANDREL_DECLARE_DECODER(GeoJSONGeometry)
VANDREL_DECLARE_DECODER(GeoJSONGeometryObject)

// One feature of a geospatial result; its geometry always decodes as a
// GeoJSONGeometryObject, whatever its "type" says.
struct GeoJSONFeature : core::OpenModel<GeoJSONFeature, core::JsonValue> {
    CORE_RECORD(vandrelv1, GeoJSONFeature)
    std::optional<std::string> ID;
    std::optional<std::string> Rev;
    std::shared_ptr<std::vector<double>> Bbox;
    std::shared_ptr<GeoJSONGeometryObjectIntf> Geometry;
    std::shared_ptr<std::map<std::string, core::JsonValue>> Properties;
    std::optional<std::string> Type;

    CORE_FIELDS {
        return std::tuple{
            CORE_FIELD(ID, "_id"),
            CORE_FIELD(Rev, "_rev"),
            CORE_FIELD(Bbox, "bbox"),
            CORE_FIELD(Geometry, "geometry", core::Required).DecodedBy(&UnmarshalGeoJSONGeometryObject),
            CORE_FIELD(Properties, "properties"),
            CORE_FIELD(Type, "type", core::Required),
        };
    }
};

VANDREL_DECLARE_DECODER(GeoJSONFeature)

// Every model of this header, for the generic round-trip test.
using GeoJsonModels = std::tuple<GeoJSONGeometry, GeoJSONGeometryObject, GeoJSONFeature>;

}  // namespace dbclient::vandrelv1
