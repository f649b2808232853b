// Design-document, view, query and index models: decoding and encoding
// edge cases, index fields with text extras, the always-written empty key
// lists of the query models, and the constructors of models and option
// records.

#include <gtest/gtest.h>

#include <functional>

#include "dbclient/vandrelv1/vandrelv1.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;

// Parses the text and moves the map out, so the caller owns a map that a decoder can change. The
// text must be valid JSON for a map: EXPECT_TRUE records a failure but does not return, and the
// next line dereferences the result.
core::PropertyMap Members(const std::string& json) {
    auto parsed = core::PropertyMap::Parse(json);
    EXPECT_TRUE(parsed.ok() && *parsed) << json;
    return std::move(**parsed);
}

// Runs one decoder over a map that lives just for this call. What the decoder leaves in the map is
// therefore lost, and a test that wants to see it calls Members and the decoder itself. A decoding
// error is recorded without stopping the test, so callers check the returned pointer before they
// read through it.
template <class M>
std::shared_ptr<M> Decode(const std::string& json, core::ModelUnmarshaller<M> decoder) {
    auto m = Members(json);
    std::shared_ptr<M> model;
    auto err = decoder(&m, model);
    EXPECT_EQ(err, nullptr) << json << ": " << (err ? err->message() : "");
    return model;
}

// Gives the model's JSON text, or an empty text after a failure, so that the caller's comparison
// with real JSON fails as well. The message is read just when the check has failed, which is why
// error() may be dereferenced in the streamed part.
template <class M>
std::string Encode(const M& model) {
    auto text = core::MarshalModel(model);
    EXPECT_TRUE(text.ok()) << text.error()->message();
    return text.ok() ? *text : "";
}

TEST(DesignModels, ViewRows) {
    auto row = Decode<ViewResultRow>(R"({"id": "a", "key": ["x", 1], "value": {"n": 2}})", UnmarshalViewResultRow);
    ASSERT_TRUE(row && row->Key && row->Value);
    EXPECT_EQ(row->ID, "a");
    EXPECT_EQ(*row->Key, JsonValue::parse(R"(["x",1])"));
    EXPECT_EQ(*row->Value, JsonValue::parse(R"({"n":2})"));
    // The output has no spaces and keeps the order id, key, value, so the comparison covers the
    // bytes as well as the content.
    EXPECT_EQ(Encode(*row), R"({"id":"a","key":["x",1],"value":{"n":2}})");

    // A null value leaves the required field unset; it is written as null.
    row = Decode<ViewResultRow>(R"({"id": "a", "key": "k", "value": null})", UnmarshalViewResultRow);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->Value);
    EXPECT_EQ(Encode(*row), R"({"id":"a","key":"k","value":null})");

    // A reduced view: no total, no sequence, a null key.
    auto reduced = Decode<ViewResult>(R"({"rows": [{"key": null, "value": 10}]})", UnmarshalViewResult);
    ASSERT_TRUE(reduced && reduced->Rows);
    EXPECT_FALSE(reduced->TotalRows);
    EXPECT_FALSE(reduced->UpdateSeq);
    // Unset members are treated in two ways here: the missing id, total_rows and update_seq are
    // left out, while the row's key comes back as null.
    EXPECT_EQ(Encode(*reduced), R"({"rows":[{"key":null,"value":10}]})");

    // Rows with their documents, an error row, and the results of several queries.
    auto results = Decode<ViewQueriesResult>(
        R"({"results": [{"total_rows": 3, "rows": [{"id": "d", "key": 1, "value": null,
            "doc": {"_id": "d", "_rev": "1-a", "n": 9007199254740993}}]},
            {"rows": [{"key": "k", "error": "not_found", "reason": "missing"}]}]})",
        UnmarshalViewQueriesResult);
    ASSERT_TRUE(results && results->Results);
    ASSERT_EQ(results->Results->size(), 2u);
    const auto& first = (*results->Results)[0];
    EXPECT_EQ(first.TotalRows, 3);
    // The size is checked before the element is touched. The conditions run from left to right, so
    // a missing Rows or an empty list ends the test here instead of reading past the end.
    ASSERT_TRUE(first.Rows && first.Rows->size() == 1 && (*first.Rows)[0].Doc);
    EXPECT_EQ((*first.Rows)[0].Doc->Rev, "1-a");
    // The number is 2^53 + 1, the first whole number a double cannot hold. A decoder that went
    // through floating point would give 9007199254740992 and fail here.
    EXPECT_EQ((*first.Rows)[0].Doc->GetProperty("n"), JsonValue(9007199254740993));
    const auto& second = (*results->Results)[1];
    ASSERT_TRUE(second.Rows && second.Rows->size() == 1);
    EXPECT_EQ((*second.Rows)[0].Error, "not_found");
    EXPECT_EQ((*second.Rows)[0].Reason, "missing");
}

TEST(DesignModels, DesignDocuments) {
    // Members is called directly because the test looks at the map again after decoding. Of the
    // ten members in this text "meta" is the one without a declared field, so it must end up as an
    // extra.
    auto m = Members(R"({"_id": "_design/d", "views": {"v": {"map": "function(doc){}"}}, "meta": {},
                         "language": "javascript", "options": {"partitioned": false},
                         "indexes": {"i": {"index": "function(doc){}", "analyzer": {"name": "standard",
                             "fields": {"f": {"name": "keyword", "stopwords": ["a"]}}}}},
                         "st_indexes": {"g": {"index": "function(doc){}"}},
                         "validate_doc_update": {"a": "b"}, "filters": {"f": "x"}, "autoupdate": true})");
    std::shared_ptr<DesignDocument> ddoc;
    ASSERT_EQ(UnmarshalDesignDocument(&m, ddoc), nullptr);
    ASSERT_TRUE(ddoc && ddoc->Views && ddoc->Views->count("v"));
    EXPECT_EQ(ddoc->Views->at("v").Map, "function(doc){}");
    // The view names no reduce function, and its absence must stay visible as an unset field
    // instead of turning into an empty text.
    EXPECT_FALSE(ddoc->Views->at("v").Reduce);
    EXPECT_EQ(ddoc->GetProperty("meta"), JsonValue::object());
    EXPECT_EQ(m.size(), 1u);  // the map passed in keeps only the extra
    ASSERT_TRUE(ddoc->Options);
    EXPECT_EQ(ddoc->Options->Partitioned, false);
    ASSERT_TRUE(ddoc->Indexes && ddoc->Indexes->at("i").Analyzer && ddoc->Indexes->at("i").Analyzer->Fields);
    EXPECT_EQ(ddoc->Indexes->at("i").Analyzer->Fields->at("f").Name, "keyword");
    ASSERT_TRUE(ddoc->StIndexes && ddoc->ValidateDocUpdate);
    EXPECT_EQ(ddoc->ValidateDocUpdate->at("a"), "b");
    EXPECT_EQ(ddoc->Autoupdate, true);

    // Sorted keys, declared and extra mixed.
    auto simple = Decode<DesignDocument>(R"({"_id": "_design/d", "views": {"v": {"map": "m"}}, "meta": {}})",
                                         UnmarshalDesignDocument);
    ASSERT_TRUE(simple);
    // The order is that of the character codes: "_" (0x5F) comes before "m" (0x6D), and that
    // before "v". The extra "meta" therefore lands between two declared members instead of
    // following them.
    EXPECT_EQ(Encode(*simple), R"({"_id":"_design/d","meta":{},"views":{"v":{"map":"m"}}})");

    // A declared field wins over an extra of its key; an empty set map is written.
    DesignDocument made;
    made.SetProperty("views", JsonValue("extra"));
    made.SetProperty("z", JsonValue(1));
    // While Views is unset nothing competes with the extra, so its text is written under "views".
    // Setting Views below is enough to push it out, even though the map is empty.
    EXPECT_EQ(Encode(made), R"({"views":"extra","z":1})");
    made.Views = std::make_shared<std::map<std::string, DesignDocumentViewsMapReduce>>();
    EXPECT_EQ(Encode(made), R"({"views":{},"z":1})");

    // A single text where a map of texts is declared, and a broken nested view.
    struct Bad {
        std::string json;
        // Start of the expected message. What follows it is not compared.
        std::string prefix;
    } bad[] = {
        {R"({"validate_doc_update": "function(){}"})", "error unmarshalling property 'validate_doc_update': "},
        {R"({"views": {"v": {"map": 1}}})",
         "error unmarshalling property 'views' as map[string]vandrelv1.DesignDocumentViewsMapReduce: "
         "error unmarshalling property 'map': "},
    };
    for (const auto& b : bad) {
        auto members = Members(b.json);
        std::shared_ptr<DesignDocument> out;
        auto err = UnmarshalDesignDocument(&members, out);
        ASSERT_NE(err, nullptr) << b.json;
        // rfind with position 0 can match at the very start or not at all, so it returns 0 or
        // npos. This makes it a "starts with" test that does not search the rest of the message.
        EXPECT_EQ(err->message().rfind(b.prefix, 0), 0u) << err->message();
        // The pointer started as null and must still be null: a failed decoding hands out no
        // half-filled model.
        EXPECT_EQ(out, nullptr);
    }
}

TEST(DesignModels, DesignDocumentInformation) {
    auto info = Decode<DesignDocumentInformation>(
        R"({"name": "d", "view_index": {"compact_running": false, "language": "javascript", "signature": "s",
            "sizes": {"active": 1, "external": 2, "file": 3}, "update_seq": "5-x", "updater_running": true,
            "waiting_clients": 0, "waiting_commit": false}})",
        UnmarshalDesignDocumentInformation);
    ASSERT_TRUE(info && info->ViewIndex && info->ViewIndex->Sizes);
    EXPECT_EQ(info->ViewIndex->Sizes->File, 3);
    EXPECT_EQ(info->ViewIndex->UpdateSeq, "5-x");
    // Zero waiting clients must arrive as a value that was set, not as a missing one.
    EXPECT_EQ(info->ViewIndex->WaitingClients, 0);

    // The text "1" stands where a number is declared, three levels down. The failure at 'active'
    // is wrapped by 'sizes' and then by 'view_index', so the message reads from the outermost
    // property to the innermost, and the nested levels also name their model type.
    auto m = Members(R"({"name": "d", "view_index": {"sizes": {"active": "1"}}})");
    std::shared_ptr<DesignDocumentInformation> out;
    auto err = UnmarshalDesignDocumentInformation(&m, out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message().rfind("error unmarshalling property 'view_index' as vandrelv1.DesignDocumentViewIndex: "
                                   "error unmarshalling property 'sizes' as vandrelv1.ContentInformationSizes: "
                                   "error unmarshalling property 'active': ",
                                   0),
              0u)
        << err->message();
}

TEST(DesignModels, QueryModelsWriteSetFieldsInFieldOrder) {
    // Wraps a list for the Keys field of a view query. The field is a shared pointer, so a null
    // pointer means "not set" and a pointer to an empty list means "set to nothing", which is the
    // difference the cases below depend on.
    auto keys = [](std::vector<JsonValue> values) { return std::make_shared<std::vector<JsonValue>>(values); };
    struct Case {
        std::string name;
        // Builds and encodes a model when the loop at the end calls it. Closures that use the keys
        // helper capture it by reference, which works because the helper lives until the loop is
        // done.
        std::function<std::string()> encode;
        std::string json;
    } cases[] = {
        {"view query in field order",
         [] {
             ViewQuery q;
             q.Key = std::make_shared<JsonValue>("a");
             // Limit is assigned after Key but comes first in the output. The order of the members
             // follows the model's fields, not the order of the assignments, and it is not
             // alphabetical either.
             q.Limit = 10;
             return Encode(q);
         },
         R"({"limit":10,"key":"a"})"},
        {"view query keys of any kind, null kept",
         [&] {
             ViewQuery q;
             q.Keys = keys({JsonValue("a"), JsonValue(5), JsonValue::parse("[1,{}]"), JsonValue()});
             // The pointer is set and holds a JSON null, so "startkey":null is written. A null
             // pointer would leave the member out.
             q.Startkey = std::make_shared<JsonValue>();
             q.Reduce = false;
             return Encode(q);
         },
         R"({"keys":["a",5,[1,{}],null],"reduce":false,"startkey":null})"},
        // Left out, an empty key list would ask for every row.
        {"view query with an empty key list", [&] {
             ViewQuery q;
             q.Keys = keys({});
             return Encode(q);
         },
         R"({"keys":[]})"},
        {"all-docs query with an empty key list",
         [] {
             AllDocsQuery q;
             q.Keys = std::make_shared<std::vector<std::string>>();
             return Encode(q);
         },
         R"({"keys":[]})"},
        {"all-docs query keys are texts",
         [] {
             AllDocsQuery q;
             q.Startkey = "a";
             q.Endkey = "b";
             // False and the zero below are values that were set, so both are written. Just an
             // unset field is dropped.
             q.InclusiveEnd = false;
             q.Skip = 0;
             return Encode(q);
         },
         R"({"inclusive_end":false,"skip":0,"endkey":"b","startkey":"a"})"},
        {"nothing set", [] { return Encode(AllDocsQuery{}) + Encode(ViewQuery{}); }, "{}{}"},
        // Other optional lists keep the general rule.
        {"empty stop words left out",
         [] {
             Analyzer a;
             // The list is set but empty, the same state that makes Keys appear as [] above, yet
             // here the member disappears.
             a.Stopwords = std::make_shared<std::vector<std::string>>();
             return Encode(a);
         },
         "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encode(), c.json) << c.name;
}

TEST(DesignModels, IndexFieldsKeepTextExtras) {
    struct Case {
        std::string json;
        // Expected declared fields, where nullopt stands for an unset one. A null "name" in the
        // JSON counts as unset and is not written back.
        std::optional<std::string> name, type;
        // Expected extras, where nullopt stands for a JSON null. Unlike a null "name", a null
        // extra is kept and written again, as {"age":null} shows.
        std::map<std::string, std::optional<std::string>> extras;
        std::string written;
    } cases[] = {
        {R"({"name": "age", "type": "number"})", "age", "number", {}, R"({"name":"age","type":"number"})"},
        {R"({"age": "asc"})", std::nullopt, std::nullopt, {{"age", "asc"}}, R"({"age":"asc"})"},
        {R"({"age": null})", std::nullopt, std::nullopt, {{"age", std::nullopt}}, R"({"age":null})"},
        {R"({"b<>": "desc", "name": null})", std::nullopt, std::nullopt, {{"b<>", "desc"}},
         R"({"b\u003c\u003e":"desc"})"},
    };
    for (const auto& c : cases) {
        auto field = Decode<IndexField>(c.json, UnmarshalIndexField);
        ASSERT_TRUE(field) << c.json;
        EXPECT_EQ(field->Name, c.name) << c.json;
        EXPECT_EQ(field->Type, c.type) << c.json;
        // GetProperties gives a null pointer when there are no extras, as in the first case. An
        // empty set takes its place so that one comparison serves both situations.
        const auto extras = field->GetProperties() ? *field->GetProperties() : IndexField::Extras{};
        EXPECT_EQ(extras, (IndexField::Extras(c.extras.begin(), c.extras.end()))) << c.json;
        EXPECT_EQ(Encode(*field), c.written) << c.json;
    }

    // Extras must be texts.
    for (const std::string json : {R"({"age": 1})", R"({"age": true})", R"({"age": ["asc"]})", R"({"age": {}})"}) {
        auto m = Members(json);
        std::shared_ptr<IndexField> out;
        auto err = UnmarshalIndexField(&m, out);
        ASSERT_NE(err, nullptr) << json;
        EXPECT_EQ(err->message().rfind("error unmarshalling property 'age': ", 0), 0u) << err->message();
        EXPECT_EQ(out, nullptr);
    }

    // No map at all: nothing set, no extras.
    std::shared_ptr<IndexField> none;
    ASSERT_EQ(UnmarshalIndexField(nullptr, none), nullptr);
    // A missing map is not an error for the decoder: it still creates the model.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Name || none->Type || none->GetProperties());

    // A set Name replaces an extra called "name".
    IndexField named;
    named.SetProperty("name", "extra");
    EXPECT_EQ(Encode(named), R"({"name":"extra"})");
    named.Name = "declared";
    EXPECT_EQ(Encode(named), R"({"name":"declared"})");
}

TEST(DesignModels, IndexDefinitionsAndInformation) {
    IndexDefinition def;
    // The list starts with two default fields that are filled in place. The first uses the
    // declared Name and Type, the second just an extra, and both forms must be written side by
    // side in one definition.
    def.Fields = std::make_shared<std::vector<IndexField>>(2);
    (*def.Fields)[0].Name = "a";
    (*def.Fields)[0].Type = "number";
    (*def.Fields)[1].SetProperty("b", "desc");
    EXPECT_EQ(Encode(def), R"({"fields":[{"name":"a","type":"number"},{"b":"desc"}]})");

    // Empty lists and maps of a definition are left out.
    IndexDefinition empty;
    empty.Fields = std::make_shared<std::vector<IndexField>>();
    empty.PartialFilterSelector = std::make_shared<std::map<std::string, JsonValue>>();
    EXPECT_EQ(Encode(empty), "{}");

    auto indexes = Decode<IndexesInformation>(
        R"({"indexes": [{"ddoc": null, "name": "_all_docs", "type": "special", "def": {"fields": [{"_id": "asc"}]}},
            {"ddoc": "_design/i", "name": "n", "type": "text", "def": {"fields": [{"name": "n", "type": "string"}],
             "default_analyzer": {"name": "standard"}, "default_field": {"enabled": true,
             "analyzer": {"name": "keyword"}}, "index_array_lengths": false,
             "partial_filter_selector": {"n": {"$gt": 1}}}}], "total_rows": 2})",
        UnmarshalIndexesInformation);
    ASSERT_TRUE(indexes && indexes->Indexes && indexes->Indexes->size() == 2);
    EXPECT_EQ(indexes->TotalRows, 2);
    const auto& all = (*indexes->Indexes)[0];
    EXPECT_FALSE(all.Ddoc);
    ASSERT_TRUE(all.Def && all.Def->Fields && all.Def->Fields->size() == 1);
    // The field has neither "name" nor "type", so its one member "_id" is found among the extras
    // and its direction "asc" is the extra's value.
    EXPECT_EQ((*all.Def->Fields)[0].GetProperty("_id"), "asc");
    const auto& text = (*indexes->Indexes)[1];
    ASSERT_TRUE(text.Def && text.Def->DefaultField && text.Def->DefaultField->Analyzer);
    EXPECT_EQ(text.Def->DefaultField->Analyzer->Name, "keyword");
    EXPECT_EQ(text.Def->IndexArrayLengths, false);
    // The selector's values stay plain JSON. The operator object is compared as a whole and is not
    // decoded into a type of its own.
    EXPECT_EQ(text.Def->PartialFilterSelector->at("n"), JsonValue::parse(R"({"$gt":1})"));

    auto created = Decode<IndexResult>(R"({"id": "_design/i", "name": "n", "result": "exists"})", UnmarshalIndexResult);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Result, "exists");
}

TEST(DesignModels, FindAndExplainResults) {
    auto found = Decode<FindResult>(
        R"({"bookmark": "b", "docs": [], "execution_stats": {"execution_time_ms": 1.5, "results_returned": 0,
            "total_docs_examined": 0, "total_keys_examined": 0, "total_quorum_docs_examined": 0}})",
        UnmarshalFindResult);
    // Docs must be set although the list is empty: an empty list in the answer differs from an
    // absent one.
    ASSERT_TRUE(found && found->Docs && found->ExecutionStats);
    EXPECT_TRUE(found->Docs->empty());
    EXPECT_EQ(found->ExecutionStats->ExecutionTimeMs, 1.5);
    EXPECT_FALSE(found->Warning);

    // The closing brace is left off and added where the text is parsed. Here "fields" is the text
    // "all_fields", which the decoder must refuse because a list is declared.
    const std::string plan = R"({"dbname": "db", "index": {"ddoc": null, "name": "_all_docs", "type": "special",
        "def": {"fields": [{"_id": "asc"}]}}, "selector": {"n": {"$gt": 2}}, "opts": {"r": [49]},
        "limit": 25, "skip": 0, "fields": "all_fields")";
    auto m = Members(plan + "}");
    std::shared_ptr<ExplainResult> out;
    auto err = UnmarshalExplainResult(&m, out);
    ASSERT_NE(err, nullptr);  // "fields" is a list of texts
    EXPECT_EQ(err->message().rfind("error unmarshalling property 'fields': ", 0), 0u) << err->message();

    // The same plan with a list in "fields", again left open. It is closed once as it stands and
    // once after a "range" member has been added, so both decodings differ in nothing but the
    // range.
    const std::string listed = R"({"dbname": "db", "index": {"ddoc": null, "name": "_all_docs", "type": "special",
        "def": {"fields": [{"_id": "asc"}]}}, "selector": {"n": {"$gt": 2}}, "opts": {"r": [49]},
        "limit": 25, "skip": 0, "fields": ["_id"])";
    auto explained = Decode<ExplainResult>(listed + "}", UnmarshalExplainResult);
    ASSERT_TRUE(explained && explained->Index && explained->Selector && explained->Opts);
    EXPECT_FALSE(explained->Range);
    EXPECT_EQ(explained->Limit, 25);
    EXPECT_EQ(explained->Opts->at("r"), JsonValue::parse("[49]"));

    explained = Decode<ExplainResult>(listed + R"(, "range": {"start_key": ["a"], "end_key": ["a", {}]}})",
                                      UnmarshalExplainResult);
    ASSERT_TRUE(explained && explained->Range && explained->Range->StartKey && explained->Range->EndKey);
    EXPECT_EQ(explained->Range->StartKey->size(), 1u);
    ASSERT_EQ(explained->Range->EndKey->size(), 2u);
    // The elements of a range key are free JSON, so an empty object can stand beside a text in the
    // same key.
    EXPECT_EQ((*explained->Range->EndKey)[1], JsonValue::object());
}

TEST(DesignModels, ModelConstructors) {
    const VandrelV1 service;  // no base service: the constructors never read it
    auto view = service.NewDesignDocumentViewsMapReduce("");
    EXPECT_EQ(view.err, nullptr);
    // An empty function text counts as given: the constructor returns a model with Map set to ""
    // and no error.
    ASSERT_TRUE(view.model);
    EXPECT_EQ(view.model->Map, "");
    EXPECT_FALSE(view.model->Reduce);

    auto geo = service.NewGeoIndexDefinition("function(doc){}");
    EXPECT_EQ(geo.err, nullptr);
    ASSERT_TRUE(geo.model);
    EXPECT_EQ(geo.model->Index, "function(doc){}");

    auto search = service.NewSearchIndexDefinition("function(doc){}");
    EXPECT_EQ(search.err, nullptr);
    ASSERT_TRUE(search.model);
    EXPECT_EQ(search.model->Index, "function(doc){}");
    EXPECT_FALSE(search.model->Analyzer);
}

TEST(DesignModels, OptionRecordConstructorsAndSetters) {
    const VandrelV1 service;
    // The four arguments are all texts, so the compiler cannot notice a swapped pair. Different
    // values make such a swap visible in the checks below.
    auto del = service.NewDeleteIndexOptions("db", "ddoc", "json", "name");
    EXPECT_EQ(del->Db, "db");
    EXPECT_EQ(del->Ddoc, "ddoc");
    EXPECT_EQ(del->Type, "json");
    EXPECT_EQ(del->Index, "name");
    EXPECT_FALSE(del->Headers);

    auto queries = std::make_shared<std::vector<ViewQuery>>();
    auto viewQueries = service.NewPostViewQueriesOptions("db", "d", "v", queries);
    EXPECT_EQ(viewQueries->View, "v");
    EXPECT_EQ(viewQueries->Queries, queries);  // shared with the caller

    auto view = service.NewPostViewOptions("", "d", "v");
    EXPECT_EQ(view->Db, "");  // set, refused later by the operation's check
    EXPECT_FALSE(view->Key || view->Keys || view->Limit || view->Headers);
    auto keys = std::make_shared<std::vector<JsonValue>>();
    PostViewOptions& chained = view->SetKey(std::make_shared<JsonValue>()).SetKeys(keys).SetLimit(0).SetReduce(false);
    // The addresses are compared: the setters must return the record itself, since a chain that
    // worked on a copy would lose the later values.
    EXPECT_EQ(&chained, view.get());
    ASSERT_TRUE(view->Key);
    // A Key that holds JSON null is set, unlike the null pointer checked before the chain.
    EXPECT_TRUE(view->Key->is_null());
    EXPECT_EQ(view->Keys, keys);
    EXPECT_EQ(view->Limit, 0);
    EXPECT_EQ(view->Reduce, false);

    auto selector = std::make_shared<std::map<std::string, JsonValue>>();
    auto find = service.NewPostFindOptions("db", selector);
    EXPECT_EQ(find->Selector, selector);
    EXPECT_FALSE(find->R || find->Fields || find->Sort);
    std::int64_t r = 2;
    find->SetR(r).SetFields(std::make_shared<std::vector<std::string>>());
    r = 3;
    EXPECT_EQ(find->R, 2);  // copied
    auto explain = service.NewPostExplainOptions("db", nullptr);
    // The constructor takes a null selector without complaint. The missing value is reported when
    // the operation checks the record.
    EXPECT_FALSE(explain->Selector);

    auto put = service.NewPutDesignDocumentOptions("db", "d", nullptr);
    EXPECT_FALSE(put->DesignDocument);
    auto index = service.NewPostIndexOptions("db", std::make_shared<IndexDefinition>());
    index->SetType("json").SetName("n").SetPartitioned(false);
    EXPECT_EQ(index->Type, "json");
    EXPECT_EQ(index->Partitioned, false);
    // The definition given to the constructor goes to Index. Def is a separate field and stays
    // unset until its own setter is called.
    EXPECT_FALSE(index->Ddoc || index->Def);

    auto docs = service.NewPostDesignDocsOptions("db");
    docs->SetAccept("text/plain").SetKeys(std::make_shared<std::vector<std::string>>());
    EXPECT_EQ(docs->Accept, "text/plain");
    auto docsQueries = service.NewPostDesignDocsQueriesOptions("db", nullptr);
    EXPECT_FALSE(docsQueries->Queries || docsQueries->Accept);

    EXPECT_EQ(service.NewHeadDesignDocumentOptions("db", "d")->Ddoc, "d");
    EXPECT_EQ(service.NewGetDesignDocumentOptions("db", "d")->Ddoc, "d");
    EXPECT_EQ(service.NewDeleteDesignDocumentOptions("db", "d")->Ddoc, "d");
    EXPECT_EQ(service.NewGetDesignDocumentInformationOptions("db", "d")->Ddoc, "d");
    EXPECT_EQ(service.NewGetIndexesInformationOptions("db")->Db, "db");
}

}  // namespace
