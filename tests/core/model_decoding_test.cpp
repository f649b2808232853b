// Property maps, UnmarshalPrimitive and UnmarshalModel over small models
// declared here, so that every shape and message is exercised without the
// database client.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/model/model.hpp"
#include "core/model_decoding.hpp"
#include "core/result_destination.hpp"

namespace {

struct Leaf {
    CORE_RECORD(testpkg, Leaf)
    std::optional<std::string> Name;
    std::optional<std::int64_t> Count;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Name, "name"), CORE_FIELD(Count, "count")};
    }
};

// A model with a nested one: decoded from no map it fails.
struct Branch {
    CORE_RECORD(testpkg, Branch)
    std::shared_ptr<Leaf> Child;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Child, "child")}; }
};

// A model interface and the model that decides it.
struct Shape : core::ModelObject {
    static constexpr std::string_view kPackage = "testpkg";
    static constexpr std::string_view kName = "ShapeIntf";
    virtual bool IsShape() const = 0;
};
struct Circle : Shape {
    CORE_RECORD(testpkg, Circle)
    std::optional<double> Radius;
    bool IsShape() const override { return true; }
    void WriteJSON(platform::json::Writer& w) const override { core::WriteValue(w, *this); }
    CORE_FIELDS { return std::tuple{CORE_FIELD(Radius, "radius")}; }
};

platform::ErrorPtr UnmarshalLeaf(core::PropertyMap* m, std::shared_ptr<Leaf>& result) {
    return core::DecodeModel(m, result);
}
platform::ErrorPtr UnmarshalBranch(core::PropertyMap* m, std::shared_ptr<Branch>& result) {
    return core::DecodeModel(m, result);
}
platform::ErrorPtr UnmarshalCircle(core::PropertyMap* m, std::shared_ptr<Circle>& result) {
    return core::DecodeModel(m, result);
}

struct Holder {
    CORE_RECORD(testpkg, Holder)
    std::shared_ptr<Shape> Geometry;
    CORE_FIELDS {
        return std::tuple{CORE_FIELD(Geometry, "geometry").DecodedBy(&UnmarshalCircle)};
    }
};

struct Bag {
    CORE_RECORD(testpkg, Bag)
    std::shared_ptr<core::JsonValue> Any;
    CORE_FIELDS { return std::tuple{CORE_FIELD(Any, "any")}; }
};

core::PropertyMap MapOf(const std::string& json) {
    auto parsed = core::PropertyMap::Parse(json);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error()->message());
    EXPECT_TRUE(parsed.ok() && parsed->has_value());
    return parsed.ok() && parsed->has_value() ? std::move(**parsed) : core::PropertyMap{};
}

std::string Text(const platform::ErrorPtr& err) { return err ? err->message() : "<none>"; }

TEST(PropertyMap, SplitsOneLevelIntoViews) {
    std::string body = R"( {"a": {"x": [1, 2]}, "b":"t\"x", "c" : null, "d\u0041": 1e3 } )";
    auto map = MapOf(body);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(*map.Find("a"), R"({"x": [1, 2]})");
    EXPECT_EQ(*map.Find("b"), R"("t\"x")");
    EXPECT_EQ(*map.Find("c"), "null");
    EXPECT_EQ(*map.Find("dA"), "1e3");  // escaped keys are unescaped
    EXPECT_EQ(map.Find("x"), nullptr);
}

TEST(PropertyMap, LaterDuplicateWinsAndLargeObjectsStayExact) {
    auto map = MapOf(R"({"k":1,"k":2})");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(*map.Find("k"), "2");

    std::string big = "{";
    for (int i = 0; i < 500; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    big += ",\"k7\":\"again\"}";
    auto large = MapOf(big);
    EXPECT_EQ(large.size(), 500u);
    EXPECT_EQ(*large.Find("k499"), "499");
    EXPECT_EQ(*large.Find("k7"), "\"again\"");
    EXPECT_TRUE(large.Erase("k0"));
    EXPECT_FALSE(large.Erase("k0"));
    EXPECT_EQ(large.Find("k0"), nullptr);
    EXPECT_EQ(*large.Find("k499"), "499");
}

TEST(PropertyMap, OwnsItsTextWhenGivenIt) {
    core::PropertyMap map;
    {
        std::string key = "name", raw = "\"n\"";
        map.Set(key, raw);
    }
    auto copy = map;
    EXPECT_EQ(*copy.Find("name"), "\"n\"");

    // A nested map scanned from a value given by hand outlives the map.
    std::optional<core::PropertyMap> nested;
    {
        core::PropertyMap outer;
        outer.Set("child", R"({"name":"deep"})");
        auto inner = core::PropertyMap::Parse(*outer.Find("child"), outer.anchor());
        ASSERT_TRUE(inner.ok());
        nested = std::move(*inner);
    }
    std::shared_ptr<Leaf> leaf;
    ASSERT_EQ(core::UnmarshalModel(nested, "", leaf, &UnmarshalLeaf), nullptr);
    EXPECT_EQ(leaf->Name, "deep");
    auto parsed = core::PropertyMap::Parse(std::string(R"({"q":[true]})"));
    ASSERT_TRUE(parsed.ok());
    core::PropertyMap kept = std::move(**parsed);
    EXPECT_EQ(*kept.Find("q"), "[true]");
}

TEST(PropertyMap, RefusesBadDocuments) {
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {R"({"a":1)", "unexpected end of JSON input"},
        {R"({"a":"x)", "unexpected end of JSON input"},
        {R"({"a":tru})", "invalid character '}' in literal at offset 8"},
        {R"({"a":01})", "invalid character '1' after object key:value pair at offset 6"},
        {R"({"a":1.})", "invalid character '}' after decimal point in numeric literal at offset 7"},
        {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
        {R"({a:1})", "invalid character 'a' looking for beginning of object key string at offset 1"},
        {"{\"a\":\"\x01\"}", "invalid character '\\x01' in string literal at offset 6"},
        {R"({"a":"\q"})", "invalid character 'q' in string escape code at offset 7"},
        {R"({"a":[1,]})", "invalid character ']' looking for beginning of value at offset 8"},
        {R"({} x)", "invalid character 'x' after top-level value at offset 3"},
        {"[1]", "json: cannot unmarshal array into value of type map[string]core.RawJson"},
        {"\"s\"", "json: cannot unmarshal string into value of type map[string]core.RawJson"},
        {"[1,", "unexpected end of JSON input"},
    };
    for (const auto& c : cases) {
        auto parsed = core::PropertyMap::Parse(c.json);
        ASSERT_FALSE(parsed.ok()) << c.json;
        EXPECT_EQ(parsed.error()->message(), c.message) << c.json;
    }
    auto null = core::PropertyMap::Parse(std::string(" null "));
    ASSERT_TRUE(null.ok());
    EXPECT_FALSE(null->has_value());
}

// An answer's body is read to the end of its first value; a whole text
// (a file, a value in a map) must still be one value alone.
TEST(PropertyMap, AnAnswerIsReadToTheEndOfItsFirstValue) {
    std::optional<core::PropertyMap> map;
    std::optional<core::RawList> list;
    const auto toMap = core::DecodeJsonInto(map);
    const auto toList = core::DecodeJsonInto(list);
    for (const std::string tail : {"\n{\"ok\":false}\n", " x", "]"}) {
        SCOPED_TRACE(tail);
        const std::string object = R"( {"ok":true,"n":[1]})" + tail;
        auto first = core::PropertyMap::ParseFirstValue(object);
        ASSERT_TRUE(first.ok() && *first) << first.error()->message();
        EXPECT_EQ((*first)->size(), 2u);
        EXPECT_EQ(*(*first)->Find("n"), "[1]");
        EXPECT_FALSE(core::PropertyMap::Parse(object).ok());
        ASSERT_TRUE(toMap.Decode(object).ok());
        EXPECT_EQ(map->size(), 2u);

        const std::string array = "[1,{}]" + tail;
        auto elements = core::RawList::ParseFirstValue(array);
        ASSERT_TRUE(elements.ok() && *elements) << elements.error()->message();
        EXPECT_EQ((*elements)->size(), 2u);
        EXPECT_FALSE(core::RawList::Parse(array).ok());
        ASSERT_TRUE(toList.Decode(array).ok());
        EXPECT_EQ(list->size(), 2u);

        auto null = core::PropertyMap::ParseFirstValue("null" + tail);
        ASSERT_TRUE(null.ok());
        EXPECT_FALSE(null->has_value());
    }
    // The first value itself is read as strictly as ever.
    auto cut = core::PropertyMap::ParseFirstValue("{\"ok\":tru}\n{}");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error()->message(), "invalid character '}' in literal at offset 9");
    auto other = core::PropertyMap::ParseFirstValue("[1]\n{}");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error()->message(), "json: cannot unmarshal array into value of type map[string]core.RawJson");
    EXPECT_FALSE(core::PropertyMap::ParseFirstValue(" \n").ok());
}

TEST(PropertyMap, DeepNestingIsAnErrorNotACrash) {
    const std::size_t depth = 200000;
    std::string deep = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto parsed = core::PropertyMap::Parse(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error()->message(), "exceeded max depth");

    std::string fine = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    auto ok = core::PropertyMap::Parse(fine);
    ASSERT_TRUE(ok.ok());
    std::shared_ptr<core::JsonValue> value;
    EXPECT_EQ(core::UnmarshalPrimitive(&**ok, "a", value), nullptr);
    EXPECT_TRUE(value && value->is_array());
}

TEST(UnmarshalPrimitive, ReadsEachKindOfValue) {
    auto m = MapOf(R"({"s":"h\u00e9\ud83d\ude00","i":-9223372036854775808,"big":9223372036854775807,
        "d":1.5e-7,"b":false,"bytes":"aGk=","when":"2024-01-02T03:04:05+05:00","empty":"",
        "list":["a","b"],"nums":[1,2.5],"anys":[1,"x",null],"map":{"k":"v"},
        "deep":{"k":{"n":7}},"lists":{"k":["x"]},"gen":{"n":12345678901234567890,"m":1234567890123456789}})");
    std::optional<std::string> s;
    std::optional<std::int64_t> i, big;
    std::optional<double> d;
    std::optional<bool> b;
    std::optional<core::Bytes> bytes;
    std::optional<core::DateTime> when, empty;
    std::shared_ptr<std::vector<std::string>> list;
    std::shared_ptr<std::vector<double>> nums;
    std::shared_ptr<std::vector<core::JsonValue>> anys;
    std::shared_ptr<std::map<std::string, std::string>> map;
    std::shared_ptr<std::map<std::string, std::map<std::string, std::int64_t>>> deep;
    std::shared_ptr<std::map<std::string, std::vector<std::string>>> lists;
    std::shared_ptr<core::JsonValue> gen;
    for (auto err : {core::UnmarshalPrimitive(&m, "s", s), core::UnmarshalPrimitive(&m, "i", i),
                     core::UnmarshalPrimitive(&m, "big", big), core::UnmarshalPrimitive(&m, "d", d),
                     core::UnmarshalPrimitive(&m, "b", b), core::UnmarshalPrimitive(&m, "bytes", bytes),
                     core::UnmarshalPrimitive(&m, "when", when), core::UnmarshalPrimitive(&m, "empty", empty),
                     core::UnmarshalPrimitive(&m, "list", list), core::UnmarshalPrimitive(&m, "nums", nums),
                     core::UnmarshalPrimitive(&m, "anys", anys), core::UnmarshalPrimitive(&m, "map", map),
                     core::UnmarshalPrimitive(&m, "deep", deep), core::UnmarshalPrimitive(&m, "lists", lists),
                     core::UnmarshalPrimitive(&m, "gen", gen)})
        EXPECT_EQ(err, nullptr) << Text(err);
    EXPECT_EQ(*s, "h\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(*i, INT64_MIN);
    EXPECT_EQ(*big, INT64_MAX);
    EXPECT_EQ(*d, 1.5e-7);
    EXPECT_EQ(*b, false);
    EXPECT_EQ(*bytes, (core::Bytes{'h', 'i'}));
    EXPECT_EQ(core::FormatDateTime(*when), "2024-01-01T22:04:05.000Z");
    EXPECT_EQ(core::FormatDateTime(*empty), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(*list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*nums, (std::vector<double>{1, 2.5}));
    ASSERT_EQ(anys->size(), 3u);
    EXPECT_TRUE((*anys)[2].is_null());
    EXPECT_EQ(map->at("k"), "v");
    EXPECT_EQ(deep->at("k").at("n"), 7);
    EXPECT_EQ(lists->at("k"), std::vector<std::string>{"x"});
    // Integers in generic values stay exact, also beyond 2^53.
    EXPECT_EQ(gen->at("n").get<std::uint64_t>(), 12345678901234567890ull);
    EXPECT_EQ(gen->at("m").get<std::int64_t>(), 1234567890123456789ll);
}

TEST(UnmarshalPrimitive, AbsentAndNullLeaveOrClear) {
    auto m = MapOf(R"({"n":null})");
    std::optional<std::string> kept = "old";
    EXPECT_EQ(core::UnmarshalPrimitive(&m, "missing", kept), nullptr);
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(core::UnmarshalPrimitive(nullptr, "n", kept), nullptr);
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(core::UnmarshalPrimitive(&m, "n", kept), nullptr);
    EXPECT_FALSE(kept.has_value());
    auto list = std::make_shared<std::vector<std::string>>();
    EXPECT_EQ(core::UnmarshalPrimitive(&m, "n", list), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Text(core::UnmarshalPrimitive(&m, "", kept)), "the 'propertyName' parameter is required");
}

TEST(UnmarshalPrimitive, RefusesValuesThatDoNotFit) {
    struct Case {
        std::string json;
        std::string message;
    };
    auto check = [](const std::string& json, auto destination, const std::string& message) {
        auto m = MapOf("{\"v\":" + json + "}");
        auto before = destination;
        EXPECT_EQ(Text(core::UnmarshalPrimitive(&m, "v", destination)), message) << json;
        EXPECT_EQ(destination, before) << json;  // a failure changes nothing
    };
    using Int = std::optional<std::int64_t>;
    check("\"1\"", Int(3), "error unmarshalling property 'v': json: cannot unmarshal string into value of type int64");
    check("1.5", Int(3), "error unmarshalling property 'v': json: cannot unmarshal number 1.5 into value of type int64");
    check("1e2", Int(), "error unmarshalling property 'v': json: cannot unmarshal number 1e2 into value of type int64");
    check("9223372036854775808", Int(),
          "error unmarshalling property 'v': json: cannot unmarshal number 9223372036854775808 into value of type int64");
    check("1e999", std::optional<double>(),
          "error unmarshalling property 'v': json: cannot unmarshal number 1e999 into value of type float64");
    check("1", std::optional<std::string>(), "error unmarshalling property 'v': json: cannot unmarshal number 1 into value of type string");
    check("\"true\"", std::optional<bool>(), "error unmarshalling property 'v': json: cannot unmarshal string into value of type bool");
    check("{}", std::shared_ptr<std::vector<std::string>>(),
          "error unmarshalling property 'v': json: cannot unmarshal object into value of type []string");
    check("[1]", std::shared_ptr<std::vector<std::string>>(),
          "error unmarshalling property 'v': json: cannot unmarshal number 1 into value of type string");
    check("\"a!\"", std::optional<core::Bytes>(), "error unmarshalling property 'v': illegal base64 data at input byte 1");
    check("7", std::optional<core::Bytes>(), "error unmarshalling property 'v': json: cannot unmarshal number 7 into value of type []uint8");
    check("[]", std::shared_ptr<std::map<std::string, std::string>>(),
          "error unmarshalling property 'v': json: cannot unmarshal array into value of type map[string]string");
    auto when = std::optional<core::DateTime>();
    auto m = MapOf(R"({"v":"yesterday"})");
    auto err = core::UnmarshalPrimitive(&m, "v", when);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Text(err).rfind("error unmarshalling property 'v': ", 0), 0u) << Text(err);

    // Raw text put into a map by hand is checked too.
    core::PropertyMap hand;
    hand.Set("v", "[1, 2");
    std::shared_ptr<core::JsonValue> generic;
    EXPECT_EQ(Text(core::UnmarshalPrimitive(&hand, "v", generic)),
              "error unmarshalling property 'v': unexpected end of JSON input");
    hand.Set("v", "\"abc");
    std::optional<std::string> text;
    EXPECT_EQ(Text(core::UnmarshalPrimitive(&hand, "v", text)),
              "error unmarshalling property 'v': unexpected end of JSON input");
}

TEST(UnmarshalPrimitive, InvalidUtf8BecomesReplacementCharacter) {
    auto m = MapOf("{\"v\":\"a\xff" "b\\udc00\"}");
    std::optional<std::string> v;
    ASSERT_EQ(core::UnmarshalPrimitive(&m, "v", v), nullptr);
    EXPECT_EQ(*v, "a\xef\xbf\xbd" "b\xef\xbf\xbd");
}

// The decoding cases of every model shape; each row names the input, the
// property and the expected outcome.
TEST(UnmarshalModel, OneModel) {
    struct Case {
        std::string json;
        std::string property;
        std::string error;     // empty: success
        bool absent = false;   // destination absent after success
        std::string name = {};  // Name of the decoded leaf
    };
    const Case cases[] = {
        {R"({"leaf":{"name":"a","extra":1}})", "leaf", "", false, "a"},
        {R"({"leaf":null})", "leaf", "", true},
        {R"({})", "leaf", "", true},
        {R"({"name":"whole"})", "", "", false, "whole"},
        {R"({"leaf":[1]})", "leaf",
         "error unmarshalling property 'leaf' as testpkg.Leaf: json: cannot unmarshal array into value of type map[string]core.RawJson"},
        {R"({"leaf":{"count":"x"}})", "leaf",
         "error unmarshalling property 'leaf' as testpkg.Leaf: error unmarshalling property 'count': json: cannot unmarshal string into value of type int64"},
        {R"({"count":1.5})", "",
         "error unmarshalling testpkg.Leaf: error unmarshalling property 'count': json: cannot unmarshal number 1.5 into value of type int64"},
    };
    for (const auto& c : cases) {
        auto m = MapOf(c.json);
        auto dest = std::make_shared<Leaf>();
        dest->Name = "before";
        auto err = core::UnmarshalModel(&m, c.property, dest, &UnmarshalLeaf);
        if (!c.error.empty()) {
            EXPECT_EQ(Text(err), c.error) << c.json;
            ASSERT_NE(dest, nullptr) << c.json;
            EXPECT_EQ(dest->Name, "before") << c.json;  // nothing partly decoded escapes
            continue;
        }
        EXPECT_EQ(err, nullptr) << Text(err);
        if (c.absent) {
            EXPECT_EQ(dest, nullptr) << c.json;
        } else {
            ASSERT_NE(dest, nullptr) << c.json;
            EXPECT_EQ(dest->Name, c.name);
        }
    }
}

TEST(UnmarshalModel, InputErrors) {
    std::shared_ptr<Leaf> leaf;
    std::shared_ptr<std::vector<Leaf>> list;
    EXPECT_EQ(Text(core::UnmarshalModel(nullptr, "", leaf, &UnmarshalLeaf)), "input to unmarshall is nil");
    std::optional<core::PropertyMap> none;
    EXPECT_EQ(Text(core::UnmarshalModel(none, "x", list, &UnmarshalLeaf)), "input to unmarshall is nil");

    auto raw = core::RawList::Parse(std::string("[{}]"));
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(Text(core::UnmarshalModel(*raw, "", leaf, &UnmarshalLeaf)),
              "error unmarshalling testpkg.Leaf: expected 'rawInput' to be a map[string]core.RawJson but was []core.RawJson");
    auto m = MapOf(R"({"list":{"a":1}})");
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "", list, &UnmarshalLeaf)),
              "error unmarshalling []testpkg.Leaf: expected 'rawInput' to be a []core.RawJson but was map[string]core.RawJson");
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "list", list, &UnmarshalLeaf)),
              "error unmarshalling property 'list' as []testpkg.Leaf: expected 'rawInput' to be a map[string][]core.RawJson but was map[string]core.RawJson");
    EXPECT_EQ(list, nullptr);
}

TEST(UnmarshalModel, Lists) {
    auto m = MapOf(R"({"empty":[],"two":[{"name":"a"},null],"bad":[{"name":"a"},{},{"count":"x"}],
                       "nested":[{"child":{}},null],"grid":[[{"name":"a"}],null,[]],"gridbad":[[{}],[5]]})");
    std::shared_ptr<std::vector<Leaf>> list;
    ASSERT_EQ(core::UnmarshalModel(&m, "empty", list, &UnmarshalLeaf), nullptr);
    ASSERT_NE(list, nullptr);  // an empty array is a set, empty list
    EXPECT_TRUE(list->empty());

    ASSERT_EQ(core::UnmarshalModel(&m, "two", list, &UnmarshalLeaf), nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Name, "a");
    EXPECT_FALSE((*list)[1].Name.has_value());  // null element: a model from no map

    auto before = list;
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "bad", list, &UnmarshalLeaf)),
              "error unmarshalling property 'bad' as []testpkg.Leaf: error unmarshalling property 'count': json: cannot unmarshal string into value of type int64");
    EXPECT_EQ(list, before);  // the earlier list is kept, no partial one escapes
    EXPECT_EQ(core::UnmarshalModel(&m, "missing", list, &UnmarshalLeaf), nullptr);
    EXPECT_EQ(list, before);

    std::shared_ptr<std::vector<Branch>> branches;
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "nested", branches, &UnmarshalBranch)),
              "error unmarshalling property 'nested' as []testpkg.Branch: input to unmarshall is nil");

    std::shared_ptr<std::vector<std::vector<Leaf>>> grid;
    ASSERT_EQ(core::UnmarshalModel(&m, "grid", grid, &UnmarshalLeaf), nullptr);
    ASSERT_EQ(grid->size(), 3u);
    EXPECT_EQ((*grid)[0][0].Name, "a");
    EXPECT_TRUE((*grid)[1].empty());
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "gridbad", grid, &UnmarshalLeaf)),
              "error unmarshalling property 'gridbad' as [][]testpkg.Leaf: error unmarshalling []testpkg.Leaf: json: cannot unmarshal number 5 into value of type map[string]core.RawJson");

    auto raw = core::RawList::Parse(std::string(R"([{"name":"x"}])"));
    ASSERT_TRUE(raw.ok());
    ASSERT_EQ(core::UnmarshalModel(*raw, "", list, &UnmarshalLeaf), nullptr);
    EXPECT_EQ((*list)[0].Name, "x");
}

TEST(UnmarshalModel, Maps) {
    auto m = MapOf(R"({"leaves":{"a":{"name":"a"},"n":null},"empty":{},"lists":{"a":[{"name":"x"}],"n":null},
                       "badmap":{"a":{"count":true}},"badlists":{"a":{}}, "branches":{"b":null}})");
    std::shared_ptr<std::map<std::string, Leaf>> leaves;
    ASSERT_EQ(core::UnmarshalModel(&m, "leaves", leaves, &UnmarshalLeaf), nullptr);
    ASSERT_EQ(leaves->size(), 2u);  // a null member keeps its key
    EXPECT_EQ(leaves->at("a").Name, "a");
    EXPECT_FALSE(leaves->at("n").Name.has_value());
    ASSERT_EQ(core::UnmarshalModel(&m, "empty", leaves, &UnmarshalLeaf), nullptr);
    ASSERT_NE(leaves, nullptr);
    EXPECT_TRUE(leaves->empty());
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "badmap", leaves, &UnmarshalLeaf)),
              "error unmarshalling property 'badmap' as map[string]testpkg.Leaf: error unmarshalling property 'count': json: cannot unmarshal bool into value of type int64");

    std::shared_ptr<std::map<std::string, std::vector<Leaf>>> lists;
    ASSERT_EQ(core::UnmarshalModel(&m, "lists", lists, &UnmarshalLeaf), nullptr);
    ASSERT_EQ(lists->size(), 1u);  // a null member is left out
    EXPECT_EQ(lists->at("a")[0].Name, "x");
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "badlists", lists, &UnmarshalLeaf)),
              "error unmarshalling property 'badlists' as map[string][]testpkg.Leaf: json: cannot unmarshal object into value of type []core.RawJson");

    std::shared_ptr<std::map<std::string, Branch>> branches;
    EXPECT_EQ(Text(core::UnmarshalModel(&m, "branches", branches, &UnmarshalBranch)),
              "error unmarshalling property 'branches' as map[string]testpkg.Branch: input to unmarshall is nil");
}

TEST(UnmarshalModel, InterfaceFieldTakesTheDecidingModel) {
    auto m = MapOf(R"({"geometry":{"radius":2.5}})");
    std::shared_ptr<Holder> holder;
    ASSERT_EQ(core::UnmarshalModel(&m, "", holder, &core::DecodeModel<Holder>), nullptr);
    auto circle = std::dynamic_pointer_cast<Circle>(holder->Geometry);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->Radius, 2.5);

    EXPECT_EQ(core::MarshalModel(*holder).value(), R"({"geometry":{"radius":2.5}})");

    auto bad = MapOf(R"({"geometry":"round"})");
    EXPECT_EQ(Text(core::UnmarshalModel(&bad, "", holder, &core::DecodeModel<Holder>)),
              "error unmarshalling testpkg.Holder: error unmarshalling property 'geometry' as testpkg.ShapeIntf: json: cannot unmarshal string into value of type map[string]core.RawJson");
}

TEST(ModelEncoding, WritesFieldOrderAndTheSetRule) {
    Leaf leaf;
    EXPECT_EQ(core::MarshalModel(leaf).value(), "{}");
    leaf.Count = 0;
    leaf.Name = "<a&b>";
    EXPECT_EQ(core::MarshalModel(leaf).value(), R"({"name":"\u003ca\u0026b\u003e","count":0})");
    Branch branch;
    branch.Child = std::make_shared<Leaf>(leaf);
    EXPECT_EQ(core::MarshalModel(branch).value(), R"({"child":{"name":"\u003ca\u0026b\u003e","count":0}})");

    Circle circle;
    circle.Radius = std::nan("");
    EXPECT_FALSE(core::MarshalModel(circle).ok());  // a number without JSON form
}

TEST(ModelDecoding, DeepGenericValuesDecodeAndEncodeWithoutRecursionLimits) {
    const std::size_t depth = 9000;
    std::string nested = std::string(depth, '[') + "12345678901234567890" + std::string(depth, ']');
    auto m = MapOf("{\"any\":" + nested + "}");
    std::shared_ptr<Bag> bag;
    ASSERT_EQ(core::DecodeModel(&m, bag), nullptr);
    auto text = core::MarshalModel(*bag);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "{\"any\":" + nested + "}");  // the 20-digit integer is not rounded
}

TEST(ModelDecoding, ModelsWithExtrasConsumeTheirDeclaredKeys) {
    auto m = MapOf(R"({"name":"n","count":null,"other":1,"more":"x"})");
    Leaf leaf;
    ASSERT_EQ(core::DecodeFields(&m, leaf, core::DeclaredKeys::Remove), nullptr);
    EXPECT_EQ(leaf.Name, "n");
    EXPECT_FALSE(leaf.Count.has_value());
    ASSERT_EQ(m.size(), 2u);  // only the undeclared members stay
    EXPECT_NE(m.Find("other"), nullptr);
    EXPECT_NE(m.Find("more"), nullptr);
}

}  // namespace
