// The search, geospatial and partition models, and the option records of
// the attachment, partition, search and geospatial operations.

#include <gtest/gtest.h>

#include "core/validation.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/model_json.hpp"

namespace {

using namespace dbclient::vandrelv1;
using test_support::Json;
using test_support::MapOf;
using test_support::Text;

// Turns JSON text into a property map and has the given decoder fill a model from it. A decoding
// error is recorded as a test failure but does not stop the test, so the returned pointer can be
// null and callers assert on it before reading fields.
template <class M>
std::shared_ptr<M> Decode(const std::string& json, platform::ErrorPtr (*decoder)(core::PropertyMap*,
                                                                                 std::shared_ptr<M>&)) {
    auto m = MapOf(json);
    std::shared_ptr<M> model;
    auto err = decoder(&m, model);
    EXPECT_EQ(err, nullptr) << Text(err) << "\n" << json;
    return model;
}

// Two answers cover the two shapes of a search result: plain rows with counts, and groups that
// hold their own rows. What an answer leaves out has to stay a null pointer, which is how callers
// tell "absent" from "empty".
TEST(SearchModels, SearchResultRowsCountsAndGroups) {
    auto result = Decode<SearchResult>(
        R"({"total_rows": 1, "bookmark": "b", "rows": [{"id": "a", "fields": {"name": "x"},)"
        R"( "highlights": {"name": ["<em>x</em>"]}, "doc": {"_id": "a", "n": 1}}], "counts": {"type": {"t1": 2}}})",
        &UnmarshalSearchResult);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->TotalRows, 1);
    EXPECT_EQ(result->Bookmark, "b");
    ASSERT_TRUE(result->Rows && result->Rows->size() == 1);
    const SearchResultRow& row = result->Rows->front();
    EXPECT_EQ(row.ID, "a");
    ASSERT_TRUE(row.Fields);
    EXPECT_EQ(row.Fields->at("name"), "x");
    EXPECT_EQ(row.Highlights->at("name"), std::vector<std::string>{"<em>x</em>"});
    ASSERT_TRUE(row.Doc);
    EXPECT_EQ(row.Doc->ID, "a");
    // "n" is no declared field of a document, so it is reached through GetProperty, and it keeps
    // its JSON type.
    EXPECT_EQ(row.Doc->GetProperty("n"), core::JsonValue(1));
    ASSERT_TRUE(result->Counts);
    EXPECT_EQ(*result->Counts, (SearchFacetCounts{{"type", {{"t1", 2}}}}));
    EXPECT_EQ(result->Groups, nullptr);
    EXPECT_EQ(result->Ranges, nullptr);

    auto grouped = Decode<SearchResult>(R"({"total_rows": 3, "groups": [{"by": "g1", "total_rows": 2, "rows": []}]})",
                                        &UnmarshalSearchResult);
    ASSERT_NE(grouped, nullptr);
    // The outer object has no "rows" key and gives null, while the group's "rows": [] below gives
    // a list of size zero.
    EXPECT_EQ(grouped->Rows, nullptr);
    ASSERT_TRUE(grouped->Groups && grouped->Groups->size() == 1);
    const SearchResultProperties& group = grouped->Groups->front();
    EXPECT_EQ(group.By, "g1");
    EXPECT_EQ(group.TotalRows, 2);
    ASSERT_NE(group.Rows, nullptr);  // empty, yet set
    EXPECT_TRUE(group.Rows->empty());
    // Written back, the empty optional list is left out.
    EXPECT_EQ(Json(*grouped), R"({"total_rows":3,"groups":[{"total_rows":2,"by":"g1"}]})");
}

// Each level that decodes a nested model puts its own prefix before the inner message, so the text
// reads as a path from the outermost property to the bad value. In the last case that is groups,
// then rows, then highlights, and only then the JSON error.
TEST(SearchModels, DecodingFaults) {
    struct Case {
        std::string json;
        std::string message;
    };
    // Properties holding plain values or maps, such as counts and highlights, name just the
    // property. Those holding lists of models add "as []" and the model's type. A number inside
    // quotes is not converted, and 2.5 is refused for an integer instead of being rounded.
    const Case cases[] = {
        {R"({"total_rows": 1, "counts": {"type": {"t1": 2.5}}})",
         "error unmarshalling property 'counts': json: cannot unmarshal number 2.5 into value of type int64"},
        {R"({"total_rows": "1"})",
         "error unmarshalling property 'total_rows': json: cannot unmarshal string into value of type int64"},
        {R"({"total_rows": 1, "rows": [{"id": 5}]})",
         "error unmarshalling property 'rows' as []vandrelv1.SearchResultRow: "
         "error unmarshalling property 'id': json: cannot unmarshal number 5 into value of type string"},
        {R"({"total_rows": 1, "groups": [{"rows": [{"highlights": {"a": [1]}}]}]})",
         "error unmarshalling property 'groups' as []vandrelv1.SearchResultProperties: "
         "error unmarshalling property 'rows' as []vandrelv1.SearchResultRow: "
         "error unmarshalling property 'highlights': json: cannot unmarshal number 1 into value of type string"},
    };
    for (const auto& c : cases) {
        auto m = MapOf(c.json);
        // Fresh and null for each case, so the check after the call shows that a failed decode
        // hands out no half-filled model.
        std::shared_ptr<SearchResult> kept;
        EXPECT_EQ(Text(UnmarshalSearchResult(&m, kept)), c.message) << c.json;
        EXPECT_EQ(kept, nullptr);
    }
}

TEST(SearchModels, GeoResultRowsAndFeatures) {
    // The same geometry text is used in a row and in a feature, because the two places decode it
    // into different types.
    const std::string point = R"({"type": "Point", "coordinates": [1, 2]})";
    auto result = Decode<GeoResult>(R"({"bookmark": "bm", "type": "FeatureCollection", "rows": [{"id": "d1",)"
                                    R"( "rev": "1-a", "geometry": )" + point + R"(}], "features": [{"type": "Feature",)"
                                    R"( "_id": "d1", "geometry": )" + point + R"(, "note": "x"}]})",
                                    &UnmarshalGeoResult);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Bookmark, "bm");
    EXPECT_EQ(result->Type, "FeatureCollection");
    ASSERT_TRUE(result->Rows && result->Rows->size() == 1);
    const GeoResultRow& row = result->Rows->front();
    EXPECT_EQ(row.ID, "d1");
    EXPECT_EQ(row.Rev, "1-a");
    ASSERT_TRUE(row.Geometry);  // a GeoJSONGeometry by its declared type
    EXPECT_EQ(row.Geometry->Type, "Point");
    EXPECT_EQ(*row.Geometry->Coordinates, (std::vector<core::JsonValue>{1, 2}));
    ASSERT_TRUE(result->Features && result->Features->size() == 1);
    const GeoJSONFeature& feature = result->Features->front();
    // A feature holds its geometry through a pointer to a more general type, so the concrete type
    // has to be asked for at run time. The cast gives null if the decoder chose another type,
    // hence the assertion before the fields are read.
    auto* geometry = dynamic_cast<const GeoJSONGeometryObject*>(feature.Geometry.get());
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->Type, "Point");
    EXPECT_EQ(feature.GetProperty("note"), core::JsonValue("x"));
    // The order of keys is part of what is compared, and it is not the input's: "features" now
    // comes before "rows", and the extra property "note" sits between the declared "geometry" and
    // "type". Inside the geometry "type" still precedes "coordinates", so the order is not
    // alphabetical throughout.
    EXPECT_EQ(Json(*result),
              R"({"bookmark":"bm","features":[{"_id":"d1","geometry":{"type":"Point","coordinates":[1,2]},)"
              R"("note":"x","type":"Feature"}],"rows":[{"geometry":{"type":"Point","coordinates":[1,2]},)"
              R"("id":"d1","rev":"1-a"}],"type":"FeatureCollection"})");

    // Without features: none decoded, none written; "rows" is always written.
    auto plain = Decode<GeoResult>(R"({"bookmark": "b", "rows": []})", &UnmarshalGeoResult);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Features, nullptr);
    EXPECT_EQ(Json(*plain), R"({"bookmark":"b","rows":[]})");
    // An untouched model writes null for its required fields and leaves out the optional "type"
    // and "features".
    EXPECT_EQ(Json(GeoResult{}), R"({"bookmark":null,"rows":null})");
}

TEST(SearchModels, IndexInformation) {
    auto search = Decode<SearchInfoResult>(
        R"({"name": "_design/d/idx", "search_index": {"committed_seq": 9007199254740993, "disk_size": 10,)"
        R"( "doc_count": 3, "doc_del_count": 0, "pending_seq": 12}})",
        &UnmarshalSearchInfoResult);
    ASSERT_TRUE(search && search->SearchIndex);
    EXPECT_EQ(search->Name, "_design/d/idx");
    // The number is 2^53 + 1, which a double cannot hold. It would come back as 9007199254740992
    // if decoding went through floating point.
    EXPECT_EQ(search->SearchIndex->CommittedSeq, 9007199254740993);
    EXPECT_EQ(search->SearchIndex->DocDelCount, 0);
    EXPECT_EQ(search->SearchIndex->PendingSeq, 12);

    auto geo = Decode<GeoIndexInformation>(
        R"({"name": "g", "geo_index": {"data_size": 1, "disk_size": 2, "doc_count": 3}})", &UnmarshalGeoIndexInformation);
    ASSERT_TRUE(geo && geo->GeoIndex);
    EXPECT_EQ(geo->GeoIndex->DataSize, 1);
    EXPECT_EQ(geo->GeoIndex->DocCount, 3);
    // Written back with "geo_index" before "name", although the input had them the other way
    // round.
    EXPECT_EQ(Json(*geo), R"({"geo_index":{"data_size":1,"disk_size":2,"doc_count":3},"name":"g"})");

    auto analyzed = Decode<SearchAnalyzeResult>(R"({"tokens": ["a", "b"]})", &UnmarshalSearchAnalyzeResult);
    ASSERT_TRUE(analyzed && analyzed->Tokens);
    EXPECT_EQ(*analyzed->Tokens, (std::vector<std::string>{"a", "b"}));
}

TEST(SearchModels, PartitionInformation) {
    auto info = Decode<PartitionInformation>(
        R"({"db_name": "db", "doc_count": 4, "doc_del_count": 1, "partition": "p1", "sizes": {"active": 5}})",
        &UnmarshalPartitionInformation);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->DbName, "db");
    EXPECT_EQ(info->Partition, "p1");
    EXPECT_EQ(info->PartitionedIndexes, nullptr);
    ASSERT_TRUE(info->Sizes);
    EXPECT_EQ(info->Sizes->Active, 5);
    // A size missing from the answer is unset and not zero. The text written back below therefore
    // has no "external" key at all.
    EXPECT_FALSE(info->Sizes->External.has_value());
    EXPECT_EQ(Json(*info), R"({"db_name":"db","doc_count":4,"doc_del_count":1,"partition":"p1","sizes":{"active":5}})");

    // Decoding does not insist on required fields: this input has a single key and still succeeds.
    // The missing ones are written back as null below.
    auto indexed = Decode<PartitionInformation>(
        R"({"partitioned_indexes": {"count": 2, "indexes": {"search": 1, "view": 1}, "limit": 10}})",
        &UnmarshalPartitionInformation);
    ASSERT_TRUE(indexed && indexed->PartitionedIndexes && indexed->PartitionedIndexes->Indexes);
    EXPECT_EQ(indexed->PartitionedIndexes->Count, 2);
    EXPECT_EQ(indexed->PartitionedIndexes->Indexes->Search, 1);
    EXPECT_EQ(indexed->PartitionedIndexes->Limit, 10);
    EXPECT_EQ(Json(*indexed),
              R"({"db_name":null,"doc_count":null,"doc_del_count":null,"partition":null,)"
              R"("partitioned_indexes":{"count":2,"indexes":{"search":1,"view":1},"limit":10},"sizes":null})");

    // "sizes" holds one object and no list, so the prefix names the type without the "[]" seen for
    // rows and groups.
    auto m = MapOf(R"({"sizes": {"external": "5"}})");
    std::shared_ptr<PartitionInformation> kept;
    EXPECT_EQ(Text(UnmarshalPartitionInformation(&m, kept)),
              "error unmarshalling property 'sizes' as vandrelv1.PartitionInformationSizes: "
              "error unmarshalling property 'external': json: cannot unmarshal string into value of type int64");
}

TEST(SearchModels, Encoding) {
    SearchResultRow row;
    // Null marks a required field that was not set. Highlights and doc are optional and therefore
    // absent.
    EXPECT_EQ(Json(row), R"({"fields":null,"id":null})");
    row.Fields = std::make_shared<std::map<std::string, core::JsonValue>>();
    row.ID = "a&b";
    row.Highlights = std::make_shared<std::map<std::string, std::vector<std::string>>>();
    EXPECT_EQ(Json(row), R"({"fields":{},"id":"a\u0026b"})");  // required empty map written, optional one not
    auto doc = std::make_shared<Document>();
    doc->ID = "d";
    doc->SetProperty("z", core::JsonValue(1.5));
    row.Doc = doc;
    (*row.Fields)["n"] = core::JsonValue(9007199254740993);
    // The highlights map is still set but empty, and so still left out. The integer 2^53 + 1 keeps
    // its last digit, and the document's own property "z" is written beside its "_id".
    EXPECT_EQ(Json(row), R"({"doc":{"_id":"d","z":1.5},"fields":{"n":9007199254740993},"id":"a\u0026b"})");

    SearchResult result;
    // Zero is a value like others here, both for the total and for the "dear" count below. Only
    // fields that were never set are left out.
    result.TotalRows = 0;
    result.Ranges = std::make_shared<SearchFacetCounts>(SearchFacetCounts{{"price", {{"cheap", 1}, {"dear", 0}}}});
    EXPECT_EQ(Json(result), R"({"total_rows":0,"ranges":{"price":{"cheap":1,"dear":0}}})");
}

// Most constructor parameters are neighbouring strings, so two swapped arguments would still
// compile. The checks use distinct values to show that each one lands in its own field.
TEST(SearchOptions, ConstructorsSetTheRequiredFieldsInOrder) {
    VandrelV1 service;  // no base service: constructors never read it
    auto stream = platform::http::MemoryBody("bytes");
    auto put = service.NewPutAttachmentOptions("db", "doc", "att.bin", stream, "application/octet-stream");
    EXPECT_EQ(put->Db, "db");
    EXPECT_EQ(put->DocID, "doc");
    EXPECT_EQ(put->AttachmentName, "att.bin");
    EXPECT_EQ(put->Attachment, stream);  // the caller's own stream
    EXPECT_EQ(put->ContentType, "application/octet-stream");
    // The optional fields are tested for being set and not for their value: an empty text in one
    // of them would fail here too.
    EXPECT_FALSE(put->IfMatch || put->Rev || put->Headers);

    auto search = service.NewPostPartitionSearchOptions("db", "p", "ddoc", "idx", "");
    EXPECT_EQ(search->PartitionKey, "p");
    EXPECT_EQ(search->Ddoc, "ddoc");
    EXPECT_EQ(search->Index, "idx");
    EXPECT_EQ(search->Query, "");
    // Filled only after the record is made. The record's size of 1 below therefore shows that it
    // holds the same map and no copy, so later changes by the caller reach the record.
    auto selector = std::make_shared<std::map<std::string, core::JsonValue>>();
    auto find = service.NewPostPartitionFindOptions("db", "p", selector);
    (*selector)["a"] = 1;
    EXPECT_EQ(find->Selector->size(), 1u);  // shared with the caller

    auto analyze = service.NewPostSearchAnalyzeOptions("standard", "");
    EXPECT_EQ(analyze->Analyzer, "standard");
    EXPECT_EQ(analyze->Text, "");
    EXPECT_EQ(service.NewGetGeoIndexInformationOptions("a", "b", "c")->Index, "c");
    EXPECT_EQ(service.NewPostGeoCleanupOptions("a")->Db, "a");
    EXPECT_EQ(service.NewPostPartitionViewOptions("a", "p", "d", "v")->View, "v");
}

TEST(SearchOptions, GeoNumbersAreCopied) {
    GetGeoOptions geo;
    // Changed again after the setter ran. A record that kept a reference or a pointer to this
    // variable would then show 0 instead of 51.5.
    double lat = 51.5;
    geo.SetLat(lat).SetLon(-0.1275).SetRadius(0).SetNearest(false);
    lat = 0;
    EXPECT_EQ(geo.Lat, 51.5);
    EXPECT_EQ(geo.Radius, 0.0);  // zero and false are set values
    EXPECT_EQ(geo.Nearest, false);
}

// Two tags matter here. "required" fails when a field was never set, and "ne" fails when it was
// set to an empty text. A constructor sets its text fields even to "", so an empty argument is
// reported as "ne".
TEST(SearchOptions, Rules) {
    VandrelV1 service;
    struct Case {
        platform::ErrorPtr err;
        std::string message;
    };
    // Builds one line of the validator's message. For PostSearchOptions, Index and ne it gives
    // "Key: 'PostSearchOptions.Index' Error:Field validation for 'Index' failed on the 'ne' tag".
    auto rule = [](const std::string& record, const std::string& field, const std::string& tag) {
        return "Key: '" + record + "." + field + "' Error:Field validation for '" + field + "' failed on the '" + tag +
               "' tag";
    };
    // Made without the constructor, so its fields are unset and five "required" lines are
    // expected, one per field, in the order of the constructor's parameters.
    PutAttachmentOptions emptyPut;
    // The validations run while this table is being filled, and the loop below only compares. The
    // first case shows that an empty query passes. The last one shows that an empty content type
    // and an empty body pass too, since only DocID is reported.
    const Case cases[] = {
        {core::ValidateStruct(service.NewPostSearchOptions("db", "d", "i", ""), "postSearchOptions"), "<none>"},
        {core::ValidateStruct(service.NewPostSearchOptions("db", "d", "", ""), "postSearchOptions"),
         "postSearchOptions failed validation:\n" + rule("PostSearchOptions", "Index", "ne")},
        {core::ValidateStruct(emptyPut, "putAttachmentOptions"),
         "putAttachmentOptions failed validation:\n" + rule("PutAttachmentOptions", "Db", "required") + "\n" +
             rule("PutAttachmentOptions", "DocID", "required") + "\n" +
             rule("PutAttachmentOptions", "AttachmentName", "required") + "\n" +
             rule("PutAttachmentOptions", "Attachment", "required") + "\n" +
             rule("PutAttachmentOptions", "ContentType", "required")},
        {core::ValidateStruct(service.NewPostPartitionFindOptions("db", "p", nullptr), "postPartitionFindOptions"),
         "postPartitionFindOptions failed validation:\n" + rule("PostPartitionFindOptions", "Selector", "required")},
        {core::ValidateStruct(service.NewPutAttachmentOptions("db", "", "a", platform::http::MemoryBody(""), ""),
                              "putAttachmentOptions"),
         "putAttachmentOptions failed validation:\n" + rule("PutAttachmentOptions", "DocID", "ne")},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.err), c.message);
}

}  // namespace
