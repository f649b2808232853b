// Open property sets: documents and GeoJSON features keep every member
// they do not declare, and write declared fields and extras as one object
// with sorted keys.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "dbclient/vandrelv1/models/document.hpp"
#include "dbclient/vandrelv1/models/geojson.hpp"
#include "platform/json/parse.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

// The decoder is chosen by the model type of out, through ModelTraits. The map is taken by mutable
// reference because decoding removes the declared members from it, so a map cannot be decoded
// twice with the same result.
template <class M>
platform::ErrorPtr Decode(core::PropertyMap& m, std::shared_ptr<M>& out) {
    return core::ModelTraits<M>::Decode(&m, out);
}

// Parse can fail, or succeed without giving a map, so both layers are checked. The check does not
// stop the test and the map is moved out right after it, so json must be the text of an object.
core::PropertyMap Members(const std::string& json) {
    auto parsed = core::PropertyMap::Parse(json);
    EXPECT_TRUE(parsed.ok() && *parsed) << json;
    return std::move(**parsed);
}

// A failed encoding is recorded as a test failure and gives an empty text. The error is read only
// when the check fails, since gtest evaluates a streamed message only then.
template <class M>
std::string Encode(const M& model) {
    auto text = model.MarshalJSON();
    EXPECT_TRUE(text.ok()) << text.error()->message();
    return text.ok() ? *text : "";
}

TEST(OpenModel, DocumentKeepsUndeclaredMembersAndConsumesTheMap) {
    auto m = Members(R"({"_id": "a", "_rev": "1-x", "name": "n", "count": 2})");
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Decode(m, doc), nullptr);
    EXPECT_EQ(doc->ID, "a");
    EXPECT_EQ(doc->Rev, "1-x");
    EXPECT_EQ(doc->GetProperty("name"), JsonValue("n"));
    EXPECT_EQ(doc->GetProperty("count"), JsonValue(2));
    // Four members went in; "_id" and "_rev" moved into declared fields, which leaves "name" and
    // "count" in the map.
    EXPECT_EQ(m.size(), 2u);
    EXPECT_NE(m.Find("name"), nullptr);
    EXPECT_NE(m.Find("count"), nullptr);
    EXPECT_EQ(m.Find("_id"), nullptr);
}

// Null means different things on the two sides. A declared field reads it as unset and is not
// written back, while an extra keeps its key and is written as null.
TEST(OpenModel, NullExtrasKeepTheirKey) {
    auto m = Members(R"({"_id": null, "x": null})");
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Decode(m, doc), nullptr);
    EXPECT_FALSE(doc->ID);
    // GetProperty gives the same empty result for a null extra and for an absent key. Code that
    // must tell them apart has to look in the map, as the count below does.
    EXPECT_EQ(doc->GetProperty("x"), std::nullopt);
    EXPECT_EQ(doc->GetProperty("y"), std::nullopt);
    ASSERT_TRUE(doc->GetProperties());
    EXPECT_EQ(doc->GetProperties()->count("x"), 1u);
    EXPECT_EQ(Encode(*doc), R"({"x":null})");
}

TEST(OpenModel, Encoding) {
    struct Case {
        const char* name;
        std::function<void(Document&)> fill;
        const char* json;
    };
    const Case cases[] = {
        {"nothing", [](Document&) {}, "{}"},
        {"a set declared field wins over its extra",
         [](Document& d) {
             d.ID = "d";
             // SetProperty accepts a declared key and leaves the field alone, so ID keeps "d" and
             // the extra "e" is hidden when the document is written.
             d.SetProperty("_id", JsonValue("e"));
         },
         R"({"_id":"d"})"},
        {"an unset declared field leaves its extra", [](Document& d) { d.SetProperty("_id", JsonValue("e")); },
         R"({"_id":"e"})"},
        {"declared and extra keys sorted together",
         [](Document& d) {
             // Keys sort by byte value: "_" comes before lowercase letters and "_a" before "_id",
             // so the declared key lands between two extras.
             d.ID = "i";
             d.SetProperty("zeta", JsonValue(1));
             d.SetProperty("alpha", JsonValue(true));
             d.SetProperty("_a", JsonValue("x"));
         },
         R"({"_a":"x","_id":"i","alpha":true,"zeta":1})"},
        {"an empty set list is written", [](Document& d) { d.Conflicts = std::make_shared<std::vector<std::string>>(); },
         R"({"_conflicts":[]})"},
        {"escapes in extras", [](Document& d) { d.SetProperty("s", JsonValue("<a&b>")); },
         R"({"s":"\u003ca\u0026b\u003e"})"},
        {"a null set through SetProperty is an empty value", [](Document& d) { d.SetProperty("n", JsonValue()); },
         R"({"n":null})"},
        {"nested objects with sorted keys",
         [](Document& d) { d.SetProperty("o", JsonValue::parse(R"({"b":1,"a":[1,2.5,"x"]})")); },
         R"({"o":{"a":[1,2.5,"x"],"b":1}})"},
    };
    for (const auto& c : cases) {
        Document doc;
        c.fill(doc);
        EXPECT_EQ(Encode(doc), c.json) << c.name;
    }
}

TEST(OpenModel, NonFiniteNumbersFailTheEncoding) {
    Document doc;
    // JSON has no notation for infinity, so MarshalJSON must return an error instead of a text.
    doc.SetProperty("n", JsonValue(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(doc.MarshalJSON().ok());
}

TEST(OpenModel, PropertiesAreTheModelsOwnMap) {
    Document doc;
    // A new document has no extras map at all; the first SetProperty creates it.
    EXPECT_FALSE(doc.GetProperties());
    doc.SetProperty("a", JsonValue(1));
    // The returned pointer leads to the model's own map, so an entry written through it is seen by
    // GetProperty without being handed back.
    auto props = doc.GetProperties();
    (*props)["b"] = JsonValue("x");
    EXPECT_EQ(doc.GetProperty("b"), JsonValue("x"));
    doc.SetProperty("a", JsonValue(2));
    EXPECT_EQ(doc.GetProperty("a"), JsonValue(2));
}

// Integers keep every digit that fits 64 bits; the document reads and
// writes back byte for byte.
TEST(OpenModel, DocumentRoundTripIsExact) {
    // The integers sit at the limits: the largest unsigned and the smallest signed 64-bit value,
    // and 2^53 + 1, which a double would round to 9007199254740992.
    const std::string json =
        R"({"_id":"big","_rev":"3-abc","a":18446744073709551615,"b":-9223372036854775808,)"
        R"("c":9007199254740993,"d":1.5,"e":1e-7,"f":1e+21,"n":null,"o":{"k":[null,true,"\u00e9\u0026"]},)"
        R"("u":"\u00fc\u2028"})";
    auto m = Members(json);
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Decode(m, doc), nullptr);
    // The escapes for é and ü come back as plain UTF-8, while those for the ampersand and U+2028
    // stay escapes. The keys keep their places because the input was already sorted.
    EXPECT_EQ(Encode(*doc), R"({"_id":"big","_rev":"3-abc","a":18446744073709551615,"b":-9223372036854775808,)"
                            R"("c":9007199254740993,"d":1.5,"e":1e-7,"f":1e+21,"n":null,"o":{"k":[null,true,"é\u0026"]},)"
                            R"("u":"ü\u2028"})");
}

// Decoded extras are held packed until they are changed or the live map
// is asked for; every way of reading or writing them gives what an
// unpacked model gives.
TEST(OpenModel, DecodedExtrasBehaveAsTheMap) {
    const std::string json = R"({"z":[1,"<"],"_rev":"1-r","b":{"y":2,"x":{}},"_id":"a","a\u00e9":null})";
    // Each call parses afresh, so asking one model for its live map leaves the other one packed.
    auto decode = [&] {
        auto m = Members(json);
        std::shared_ptr<Document> doc;
        EXPECT_EQ(Decode(m, doc), nullptr);
        return doc;
    };
    const std::string written = R"({"_id":"a","_rev":"1-r","aé":null,"b":{"x":{},"y":2},"z":[1,"\u003c"]})";
    auto packed = decode();
    auto unpacked = decode();
    // This call is what unpacks the model; without it both sides of the comparisons below would
    // take the same path.
    ASSERT_TRUE(unpacked->GetProperties());
    EXPECT_EQ(Encode(*packed), written);
    EXPECT_EQ(Encode(*unpacked), written);
    EXPECT_TRUE(core::ValuesEqual(*packed, *unpacked));

    EXPECT_EQ(packed->GetProperty("b"), JsonValue::parse(R"({"x":{},"y":2})"));
    EXPECT_EQ(packed->GetProperty("aé"), std::nullopt);
    EXPECT_EQ(packed->GetProperty("c"), std::nullopt);
    // Reading through a const reference picks the const overload of GetProperties. The three
    // entries are "z", "b" and "aé"; the declared "_id" and "_rev" are not among them.
    const Document& reader = *packed;
    auto snapshot = reader.GetProperties();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->size(), 3u);
    EXPECT_EQ(snapshot->count("aé"), 1u);

    // Indented output must also agree between the two states, and the compact texts above do not
    // show that.
    for (const char* indent : {"  ", "\t"}) {
        platform::json::Writer a(indent), b(indent);
        core::WriteValue(a, *packed);
        core::WriteValue(b, *unpacked);
        EXPECT_EQ(a.text(), b.text());
    }

    // A copy is a model of its own; changes go through the live map.
    Document copy = *packed;
    // The extra "_id" stays out of sight while ID is set. Once ID is reset further down, the same
    // extra supplies the written "_id" with the value "e".
    copy.SetProperty("_id", JsonValue("e"));
    (*copy.GetProperties())["c"] = JsonValue(3);
    EXPECT_EQ(Encode(copy), R"({"_id":"a","_rev":"1-r","aé":null,"b":{"x":{},"y":2},"c":3,"z":[1,"\u003c"]})");
    copy.ID.reset();
    EXPECT_EQ(Encode(copy), R"({"_id":"e","_rev":"1-r","aé":null,"b":{"x":{},"y":2},"c":3,"z":[1,"\u003c"]})");
    EXPECT_FALSE(core::ValuesEqual(*packed, copy));
    EXPECT_EQ(Encode(*packed), written);
}

// Extras that only the JSON library reads decode as before.
TEST(OpenModel, ExtrasBeyondTheDirectReaderDecodeAsBefore) {
    // Two inputs go past the direct reader: arrays nested 300 deep, and 1e-400, which is too small
    // for a double and reads as 0.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    auto m = Members(R"({"_id":"a","tiny":1e-400,"deep":)" + deep + "}");
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Decode(m, doc), nullptr);
    EXPECT_EQ(doc->GetProperty("tiny"), JsonValue(0.0));
    EXPECT_EQ(Encode(*doc), R"({"_id":"a","deep":)" + deep + R"(,"tiny":0})");

    // Doubles written as whole numbers stay doubles when read.
    auto numbers = Members(R"({"whole":2.0,"minus":-0.0})");
    // doc still holds the previous model. The text expected below has no "_id", "deep" or "tiny",
    // so nothing of that model may survive a new decode.
    ASSERT_EQ(Decode(numbers, doc), nullptr);
    ASSERT_TRUE(doc->GetProperty("whole") && doc->GetProperty("minus"));
    EXPECT_TRUE(doc->GetProperty("whole")->is_number_float());
    EXPECT_TRUE(std::signbit(doc->GetProperty("minus")->get<double>()));
    // The number kind is not visible in the output: 2.0 is written as 2, and negative zero keeps
    // only its sign.
    EXPECT_EQ(Encode(*doc), R"({"minus":-0,"whole":2})");

    // A lone surrogate beyond the direct reader's depth reads as U+FFFD too.
    auto lone = Members(R"({"deep":)" + deep.substr(0, 250) + R"("\ud800")" + deep.substr(300, 250) + "}");
    ASSERT_EQ(Decode(lone, doc), nullptr);
    EXPECT_EQ(Encode(*doc), R"({"deep":)" + deep.substr(0, 250) + "\"\xef\xbf\xbd\"" + deep.substr(300, 250) + "}");
}

// A text fault in an extra (a lone surrogate escape, a byte that is not
// UTF-8) reads as U+FFFD, as it does in a declared text or a key; packed or
// unpacked, the document decodes and writes back as valid JSON.
TEST(OpenModel, TextFaultsInExtrasReadAsInDeclaredTexts) {
    const std::string fffd = "\xef\xbf\xbd";
    const std::string json = "{\"_id\":\"id \\ud83d\",\"note\":\"half \\ud83d emoji\",\"raw\":\"bad \xff\","
                             "\"o\":{\"k\\udc00\":[\"\\ud800\\u0041\",\"cut \xe2\x98\"]},\"\\ud800key\":1}";
    auto decode = [&] {
        auto m = Members(json);
        std::shared_ptr<Document> doc;
        auto err = Decode(m, doc);
        // The message is evaluated only if the check fails, so a null err is not dereferenced.
        EXPECT_EQ(err, nullptr) << err->message();
        return doc;
    };
    auto packed = decode();
    auto unpacked = decode();
    ASSERT_TRUE(packed && unpacked);
    ASSERT_TRUE(unpacked->GetProperties());
    EXPECT_EQ(packed->ID, "id " + fffd);
    EXPECT_EQ(packed->GetProperty("note"), JsonValue("half " + fffd + " emoji"));
    EXPECT_EQ(packed->GetProperty("raw"), JsonValue("bad " + fffd));
    EXPECT_EQ(unpacked->GetProperty("note"), JsonValue("half " + fffd + " emoji"));
    // The cut character yields two replacement marks, one for each stray byte, and the "A" after a
    // lone surrogate survives. The repaired "key" sorts last because U+FFFD begins with byte 0xEF,
    // above all ASCII letters.
    const std::string written = "{\"_id\":\"id " + fffd + "\",\"note\":\"half " + fffd + " emoji\",\"o\":{\"k" + fffd +
                                "\":[\"" + fffd + "A\",\"cut " + fffd + fffd + "\"]},\"raw\":\"bad " + fffd + "\",\"" + fffd +
                                "key\":1}";
    EXPECT_EQ(Encode(*packed), written);
    EXPECT_EQ(Encode(*unpacked), written);
    EXPECT_TRUE(core::ValuesEqual(*packed, *unpacked));
    EXPECT_TRUE(platform::json::parse(written).ok());

    // Text set by hand, not scanned, reads the same.
    core::PropertyMap hand;
    // Set takes the value as JSON text, so the string carries its own quotes.
    hand.Set("x", "\"lone \\ud800\"");
    std::shared_ptr<Document> doc;
    ASSERT_EQ(Decode(hand, doc), nullptr);
    EXPECT_EQ(doc->GetProperty("x"), JsonValue("lone " + fffd));
}

// Whatever was done to the original before (decoded, changed, its live map
// asked for), a copy, made or assigned, shares nothing with it.
TEST(OpenModel, ACopyIsAValueOfItsOwnInEveryState) {
    struct Case {
        const char* name;
        std::function<void(Document&)> before;
    };
    // The steps bring the extras into different states before the copy is made. The two
    // GetProperties rows discard the result, as the call itself is what matters, and as_const
    // selects the const overload.
    const Case cases[] = {
        {"decoded", [](Document&) {}},
        {"after SetProperty", [](Document& d) { d.SetProperty("b", JsonValue(2)); }},
        {"after GetProperties", [](Document& d) { d.GetProperties(); }},
        {"after GetProperties on a const model", [](Document& d) { std::as_const(d).GetProperties(); }},
        {"built by hand", [](Document& d) {
             d = Document();
             d.SetProperty("a", JsonValue(1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = Members(R"({"_id":"x","a":1})");
        std::shared_ptr<Document> decoded;
        ASSERT_EQ(Decode(m, decoded), nullptr);
        Document& original = *decoded;
        c.before(original);
        // The text is taken after the preparing step and before any copy exists, so a later
        // difference can only come from a change to a copy.
        const std::string before = Encode(original);

        Document copy = original;
        copy.SetProperty("a", JsonValue("copy"));
        (*copy.GetProperties())["c"] = JsonValue(3);
        Document assigned;
        // Assignment to an existing document is a separate path from copy construction, so both
        // are tried.
        assigned = original;
        assigned.SetProperty("a", JsonValue("assigned"));
        EXPECT_EQ(Encode(original), before);
        EXPECT_EQ(copy.GetProperty("a"), JsonValue("copy"));
        EXPECT_EQ(assigned.GetProperty("a"), JsonValue("assigned"));
        // "c" was added through the live map of copy; finding it here would mean that the two
        // copies share a map.
        EXPECT_EQ(assigned.GetProperty("c"), std::nullopt);

        // Nor does a change to the original reach its copies.
        original.SetProperty("a", JsonValue("original"));
        EXPECT_EQ(copy.GetProperty("a"), JsonValue("copy"));
        EXPECT_EQ(assigned.GetProperty("a"), JsonValue("assigned"));
    }
}

TEST(OpenModel, DeclaredFieldFaultsNameTheirKey) {
    auto m = Members(R"({"_deleted": "yes", "x": 1})");
    std::shared_ptr<Document> doc;
    auto err = Decode(m, doc);
    ASSERT_NE(err, nullptr);
    // Only the part that names the key is searched for, so the rest of the wording may change. The
    // destination stays null after the failure.
    EXPECT_NE(err->message().find("error unmarshalling property '_deleted'"), std::string::npos) << err->message();
    EXPECT_EQ(doc, nullptr);
}

TEST(OpenModel, NoMapAtAll) {
    std::shared_ptr<Document> doc;
    // The traits are called directly because the Decode helper takes a reference and cannot pass a
    // null map.
    auto err = core::ModelTraits<Document>::Decode(nullptr, doc);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), "input to unmarshall is nil");
}

TEST(GeoJson, FeatureGeometryIsAlwaysAGeometryObject) {
    auto m = Members(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]},"zz":"extra"})");
    std::shared_ptr<GeoJSONFeature> feature;
    ASSERT_EQ(Decode(m, feature), nullptr);
    EXPECT_EQ(feature->Type, "Feature");
    // The cast succeeds only if decoding built a GeoJSONGeometryObject, even for a plain Point.
    // Code that reads a decoded feature can rely on that type.
    auto geometry = std::dynamic_pointer_cast<GeoJSONGeometryObject>(feature->Geometry);
    ASSERT_NE(geometry, nullptr);
    EXPECT_TRUE(geometry->isaGeoJSONGeometryObject());
    EXPECT_EQ(geometry->Type, "Point");
    ASSERT_TRUE(geometry->Coordinates);
    EXPECT_EQ(geometry->Coordinates->size(), 2u);
    EXPECT_FALSE(geometry->Geometries);
    EXPECT_EQ(feature->GetProperty("zz"), JsonValue("extra"));
    // The feature sorts its keys, but the geometry inside it writes "type" before "coordinates",
    // so sorting is not applied to nested models.
    EXPECT_EQ(Encode(*feature), R"({"geometry":{"type":"Point","coordinates":[1,2]},"type":"Feature","zz":"extra"})");
}

TEST(GeoJson, CollectionsAndMissingGeometry) {
    auto m = Members(R"({"type":"Feature"})");
    std::shared_ptr<GeoJSONFeature> feature;
    ASSERT_EQ(Decode(m, feature), nullptr);
    EXPECT_FALSE(feature->Geometry);
    EXPECT_EQ(Encode(*feature), R"({"type":"Feature"})");

    auto g = Members(R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[0,0]}]})");
    std::shared_ptr<GeoJSONGeometryObject> collection;
    ASSERT_EQ(Decode(g, collection), nullptr);
    // A collection fills Geometries and leaves Coordinates null, the reverse of the Point above.
    EXPECT_FALSE(collection->Coordinates);
    ASSERT_TRUE(collection->Geometries);
    ASSERT_EQ(collection->Geometries->size(), 1u);

    GeoJSONGeometry bare;
    bare.Type = "Point";
    // Unset coordinates are written as null, whereas a feature without a geometry drops that key.
    EXPECT_EQ(core::MarshalModel(bare).value(), R"({"type":"Point","coordinates":null})");

    GeoJSONFeature mine;
    mine.Type = "Feature";
    // A hand-built feature may hold a plain GeoJSONGeometry, which is written inside it just as it
    // is alone, null coordinates included.
    mine.Geometry = std::make_shared<GeoJSONGeometry>(bare);
    EXPECT_EQ(Encode(mine), R"({"geometry":{"type":"Point","coordinates":null},"type":"Feature"})");
}

}  // namespace
