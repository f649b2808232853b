/*
 * Defines the decoders for GeoJSON geometries, geometry objects and features.
 */
#include "dbclient/vandrelv1/models/geojson.hpp"

namespace dbclient::vandrelv1 {

VANDREL_DEFINE_DECODER(GeoJSONGeometry)
VANDREL_DEFINE_DECODER(GeoJSONGeometryObject)
VANDREL_DEFINE_DECODER(GeoJSONFeature)

}  // namespace dbclient::vandrelv1
